#!/usr/bin/env bash
# Where the settings file goes, decided by the real registry, folders and
# command line, in a wine prefix of its own (created here, removed at the end):
# the host's folder without the registry value, the user's application-data
# folder with StoreInUsersFolder=1, an instance folder for -inst:5; only the
# last folder is created; the registry is only read.
# Usage: registry_location.sh <settings_os_probe.exe> <work folder>
set -u
probe=$1 work=$2
root=$(cd "$(dirname "$0")/../../.." && pwd)
source "$root/tests/wine/common/own_prefix.sh"
own_prefix "$work" registry

failures=0
check() {  # what, expected, actual
  if [[ $2 == "$3" ]]; then
    echo "ok: $1"
  else
    echo "FAIL: $1"; echo "  expected: $2"; echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}

host=$scratch/host
mkdir -p "$host"
cp "$probe" "$host/probe.exe"
hostWin=$(winepath -w "$host" 2>/dev/null | tr -d '\r')
appData=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
appDataUnix=$(winepath -u "$appData" 2>/dev/null | tr -d '\r')
[[ -n $hostWin && -n $appData && -d $appDataUnix ]] || { echo "FAIL: prefix not usable ($hostWin, $appData)"; exit 1; }

run_probe() {  # args... ; sets store, path, folder
  local out
  out=$("$root/tools/wine-run" "$host/probe.exe" "$@" 2>/dev/null | tr -d '\r')
  store=$(sed -n 's/^store=//p' <<<"$out")
  path=$(sed -n 's/^path=//p' <<<"$out")
  folder=$(sed -n 's/^folder=//p' <<<"$out")
}
key='HKLM\SOFTWARE\Quorvane'
key_dump() { wine reg query "$key" /s 2>/dev/null | tr -d '\r'; }

# No key: the host's folder, and reading creates no key.
run_probe
check "no key: value" 0 "$store"
check "no key: path" "$hostWin\\Plugins\\QVF_Inverse.ini" "$path"
check "no key: Plugins folder created" 1 "$folder"
wine reg query "$key" >/dev/null 2>&1
check "no key: still no key after reading" 1 $?

# An instance: its folder is not created for it, only the last one is.
run_probe -inst:5
check "instance: path" "$hostWin\\Instances\\5\\Plugins\\QVF_Inverse.ini" "$path"
check "instance: missing parents not created" "0 no" "$folder $([[ -e $host/Instances ]] && echo yes || echo no)"
mkdir -p "$host/Instances/5"
run_probe -inst:5
check "instance: last folder created when its parent exists" 1 "$folder"

# StoreInUsersFolder=1: the user's folder + \Quorvane\Plugins\.
wine reg add "$key" /v StoreInUsersFolder /t REG_DWORD /d 1 /f >/dev/null 2>&1
before=$(key_dump)
rm -rf "$appDataUnix/Quorvane"
run_probe
check "per user: value" 1 "$store"
check "per user: path" "$appData\\Quorvane\\Plugins\\QVF_Inverse.ini" "$path"
check "per user: Quorvane folder not created" "0 no" "$folder $([[ -e $appDataUnix/Quorvane ]] && echo yes || echo no)"
mkdir -p "$appDataUnix/Quorvane"
run_probe
check "per user: Plugins created under an existing Quorvane folder" 1 "$folder"
run_probe /inst:7
check "per user with instance: path" "$appData\\Quorvane\\Instances\\7\\Plugins\\QVF_Inverse.ini" "$path"
check "per user: registry unchanged by reading" "$before" "$(key_dump)"

# Value 0, and a value wider than 4 bytes: the host's folder.
wine reg add "$key" /v StoreInUsersFolder /t REG_DWORD /d 0 /f >/dev/null 2>&1
run_probe
check "value 0: path" "$hostWin\\Plugins\\QVF_Inverse.ini" "$path"
wine reg add "$key" /v StoreInUsersFolder /t REG_QWORD /d 1 /f >/dev/null 2>&1
run_probe
check "8-byte value: read as 0" 0 "$store"
check "8-byte value: path" "$hostWin\\Plugins\\QVF_Inverse.ini" "$path"

(( failures == 0 )) || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
