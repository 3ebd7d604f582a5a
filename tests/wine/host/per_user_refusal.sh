#!/usr/bin/env bash
# On a machine that keeps plug-in settings per user (HKLM\SOFTWARE\Quorvane
# StoreInUsersFolder=1), bench and check refuse before they start: a private
# copy of the host could not keep the plug-in away from the user's own
# settings file. With the value 0 the bench runs. In a wine prefix of its own
# (created here, removed at the end), as the registry value is machine-wide.
# Usage: per_user_refusal.sh qvf-host.exe QVF_Inverse.dll WORKDIR
set -u
host_exe=$1 dll=$2 work=$3
run=$(cd "$(dirname "$0")/../../../tools" && pwd)/wine-run
source "$(dirname "$0")/../common/own_prefix.sh"
own_prefix "$work" per-user

status=0
bad() { echo "FAIL: $*"; status=1; }

appData=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
appDataUnix=$(winepath -u "$appData" 2>/dev/null | tr -d '\r')
[[ -n $appData && -d $appDataUnix ]] || { echo "FAIL: prefix not usable ($appData)"; exit 1; }
# The per-user folder exists, so a plug-in run there would write its settings.
mkdir -p "$appDataUnix/Quorvane"
cd "$scratch"
cp "$host_exe" qvf-host.exe
cp "$dll" QVF_Inverse.dll

set_value() { wine reg add 'HKLM\SOFTWARE\Quorvane' /v StoreInUsersFolder /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }

set_value 1
for command in "bench QVF_Inverse.dll --format yuy2 --size 16x4 --seconds 0.1" "check QVF_Inverse.dll --only contract"; do
  # shellcheck disable=SC2086
  "$run" qvf-host.exe $command > out.txt 2> err.txt
  rc=$?
  (( rc == 2 )) || bad "${command%% *} with StoreInUsersFolder=1: exit code $rc, expected 2 ($(cat err.txt))"
  [[ $(wc -l < err.txt) -eq 1 ]] && grep -q "^qvf-host: ${command%% *}: this machine keeps plug-in settings per user" err.txt &&
    grep -q 'refusing' err.txt || bad "${command%% *} with StoreInUsersFolder=1 says: $(cat err.txt)"
  [[ -s out.txt ]] && bad "${command%% *} with StoreInUsersFolder=1 wrote to stdout: $(head -3 out.txt)"
  [[ $status -eq 0 ]] && echo "ok ${command%% *} refuses with StoreInUsersFolder=1"
done
[[ -e $appDataUnix/Quorvane/Plugins ]] && bad "the user's settings folder was touched: $(ls -R "$appDataUnix/Quorvane")"

# The value read is the one that refuses: with 0 the bench runs.
set_value 0
"$run" qvf-host.exe bench QVF_Inverse.dll --format yuy2 --size 16x4 --seconds 0.1 > out.txt 2> err.txt
rc=$?
(( rc == 0 )) && grep -q '^ratio: ' out.txt || bad "bench with StoreInUsersFolder=0: exit code $rc, $(cat out.txt err.txt)"
[[ $status -eq 0 ]] && echo "ok bench runs with StoreInUsersFolder=0"
exit $status
