#!/usr/bin/env bash
# qvf-host check on QVF_Inverse.dll with a settings file that turns every
# operation on: every check passes and the exit code is 0. A check named in
# known_failures may still fail, but only for the reason given there; once it
# passes the script says so, and the entry is to be removed.
# Usage: check_qvf_inverse.sh qvf-host.exe QVF_Inverse.dll write_switch_settings.exe WORKDIR
set -uo pipefail
host=$1 dll=$2 write_settings=$3 work=$4
run=$(cd "$(dirname "$0")/../../../tools" && pwd)/wine-run
declare -A known_failures=()

rm -rf "$work"
mkdir -p "$work/prepare/Plugins"
"$run" "$write_settings" hvi "$work/prepare/Plugins/QVF_Inverse.ini" ||
  { echo "FAIL: cannot write the settings"; exit 1; }
"$run" "$host" check "$dll" --prepare "$work/prepare" --json "$work/check.json" > "$work/out.txt" 2> "$work/err.txt"
rc=$?
cat "$work/out.txt"

status=0
bad() { echo "FAIL: $*"; status=1; }
results=0 fails=0
while read -r word name detail; do
  case $word in PASS|FAIL|SKIP) ;; *) continue ;; esac
  results=$((results + 1))
  if [[ -n ${known_failures[$name]+set} && $word == PASS ]]; then
    echo "note: $name passes now: remove it from known_failures in $0"
  elif [[ -n ${known_failures[$name]+set} ]]; then
    fails=$((fails + 1))
    [[ $word == FAIL && $detail == *"${known_failures[$name]}"* ]] ||
      bad "$name: a known failure (\"${known_failures[$name]}\") fails for another reason: $word $detail"
  else
    [[ $word == PASS ]] || bad "$name: $word $detail"
  fi
done < "$work/out.txt"
(( results >= 22 )) || bad "only $results result lines"
summary=$(tail -1 "$work/out.txt")
[[ $summary == "QVF_Inverse.dll: $results checks, $((results - fails)) passed, $fails failed, 0 skipped" ]] ||
  bad "summary line: $summary"
(( rc == (fails > 0 ? 1 : 0) )) || bad "exit code $rc with $fails failed checks"
[[ -s $work/err.txt ]] && bad "stderr: $(head -3 "$work/err.txt")"
# The JSON report parses and holds the same results.
json=$(python3 "$(dirname "$0")/json_matches_text.py" "$work/check.json" "$work/out.txt" QVF_Inverse.dll) ||
  bad "the JSON report: $json"
[[ $status -eq 0 ]] && rm -rf "$work"
exit $status
