#!/usr/bin/env bash
# qvf-host check on a plug-in with one planted fault at a time
# (broken_plugin.cpp): the check that looks for that fault fails, with a
# detail that names it. Without a fault every check passes (or skips where
# the plug-in offers nothing to look at), so a failure is the fault's.
# Usage: check_broken_plugin.sh qvf-host.exe check_broken_plugin.dll WORKDIR
set -uo pipefail
host=$1 dll=$2 work=$3
run=$(cd "$(dirname "$0")/../../../tools" && pwd)/wine-run
rm -rf "$work"
mkdir -p "$work"
status=0
bad() { echo "FAIL: $*"; status=1; }

# The plug-in without a fault; --json and the class filter along the way.
unset QVF_BROKEN_FAULT
"$run" "$host" check "$dll" --json "$work/clean.json" > "$work/clean.txt" 2>&1
rc=$?
cat "$work/clean.txt"
(( rc == 0 )) || bad "the plug-in without a fault: exit code $rc"
while read -r word name detail; do
  case $word in
    PASS) ;;
    SKIP) [[ $name == calling.upper-state ]] || bad "$name skipped: $detail" ;;
    FAIL) bad "$name fails without a fault: $detail" ;;
  esac
done < "$work/clean.txt"
json=$(python3 "$(dirname "$0")/json_matches_text.py" "$work/clean.json" "$work/clean.txt" check_broken_plugin.dll) ||
  bad "the JSON report: $json"
upper_checked=$(grep -c '^PASS  calling.upper-state' "$work/clean.txt")

"$run" "$host" check "$dll" --only contract > "$work/only.txt" 2>&1 || bad "--only contract: exit code $?"
[[ $(grep -c '^PASS  contract\.' "$work/only.txt") -eq 5 && $(grep -c '^\(PASS\|FAIL\|SKIP\) ' "$work/only.txt") -eq 5 ]] ||
  bad "--only contract runs the five contract checks and no other: $(cat "$work/only.txt")"
"$run" "$host" check "$dll" --only frames.nothing > "$work/unknown.txt" 2>&1
rc=$?
(( rc == 2 )) && grep -q 'no check is named "frames.nothing"' "$work/unknown.txt" ||
  bad "--only with an unknown name: exit code $rc, $(cat "$work/unknown.txt")"

# A crash ends only its own check: the others before and after it still run.
QVF_BROKEN_FAULT=crash-process "$run" "$host" check "$dll" --only frames,speed,contract --json "$work/crash.json" \
  > "$work/crash.txt" 2>&1
rc=$?
(( rc == 1 )) &&
  [[ $(grep -c '^FAIL  frames\.' "$work/crash.txt") -eq 4 && $(grep -c '^FAIL  speed ' "$work/crash.txt") -eq 1 &&
     $(grep -c '^PASS  contract\.' "$work/crash.txt") -eq 5 ]] &&
  grep -q '^check_broken_plugin.dll: 10 checks, 5 passed, 5 failed, 0 skipped$' "$work/crash.txt" ||
  bad "a crash in Process: exit code $rc, $(cat "$work/crash.txt")"
# Failures with quoted names and parentheses in their details, as JSON too.
json=$(python3 "$(dirname "$0")/json_matches_text.py" "$work/crash.json" "$work/crash.txt" check_broken_plugin.dll) ||
  bad "the JSON report of the crashes: $json"

# fault | check | what its FAIL line must say (extended regular expression)
faults=(
  "version|contract.version|interface version 2;"
  "descriptor-outside|contract.descriptor|the descriptor at 0x[0-9A-F]+ lies outside the module"
  "null-entry|contract.descriptor|entry point Reserved is null"
  "names-differ|contract.names|the two name fields differ"
  "name-unterminated|contract.names|no terminating NUL within 256 bytes"
  "entry-in-data|contract.entry-points|entry point Reserved at \+0x[0-9A-F]+ is not in the module's code"
  "stack-sse|calling.alignment|crash in the plug-in \(Reserved\): .* \(during: Reserved on a stack misaligned by 4 bytes"
  "clobber-ebx|calling.registers|EBX changed by Reserved \(stack misaligned by 4\): 0x5EB00B1B before, 0x00000000 after"
  "direction-flag|calling.registers|direction flag left set by Reserved"
  "mxcsr|calling.fpu|MXCSR changed by Reserved \(stack misaligned by 4\): 0x1F80 before, 0x7F80 after"
  "x87-tag|calling.fpu|x87 tag word changed by Reserved .*values left on the x87 stack"
  "upper-state|calling.upper-state|Reserved leaves the upper halves of the YMM registers in use"
  "write-past-end|frames.yuy2|crash in the plug-in \(Process, frame 0\): access violation"
  "write-past-end|frames.rgb24|crash in the plug-in \(Process, frame 0\): access violation"
  "touch-unknown|frames.unknown-format|a frame of unknown pixel format 2 was changed at byte 0"
  "crash-process|frames.null-buffer|crash in the plug-in \(Process, frame 0\): access violation writing address 0x00000000"
  "crash-process|speed|crash in the plug-in \(Process\): access violation writing address 0x00000000"
  "leak-handle|lifecycle.load-cycles|grows over 100 load cycles: kernel handles [0-9]+ -> [0-9]+$"
  "leak-gdi|lifecycle.load-cycles|grows over 100 load cycles: GDI objects [0-9]+ -> [0-9]+$"
  "leak-user|lifecycle.load-cycles|grows over 100 load cycles: USER objects [0-9]+ -> [0-9]+$"
  "leak-memory|lifecycle.load-cycles|grows over 100 load cycles: committed memory [0-9.]+ MB -> [0-9.]+ MB$"
  "window-left|lifecycle.done-with-window|1 window\(s\) of the plug-in still open after Done with the settings window open: \"Broken\""
  "done-deadlock|lifecycle.done-other-thread|Done on another thread did not return within 10 s"
  "done-twice|lifecycle.done-twice|crash in the plug-in \(Done\): .*\(during: second Done\)"
  "modal-survives-done|lifecycle.done-in-modal-loop|the plug-in's modal loop still runs 5 s after Done was called inside it"
)
for entry in "${faults[@]}"; do
  IFS='|' read -r fault check pattern <<<"$entry"
  if [[ $fault == upper-state && $upper_checked -eq 0 ]]; then
    echo "skipped: $fault (this machine cannot report the upper vector state)"
    continue
  fi
  QVF_BROKEN_FAULT=$fault "$run" "$host" check "$dll" --only "$check" > "$work/$fault.txt" 2>&1
  rc=$?
  line=$(grep "^FAIL  $check " "$work/$fault.txt")
  if (( rc == 1 )) && [[ -n $line ]] && grep -Eq -- "$pattern" <<<"$line"; then
    echo "ok $fault: $line"
  else
    bad "$fault: exit code $rc, expected a FAIL line of $check matching /$pattern/:"
    cat "$work/$fault.txt"
  fi
done
[[ $status -eq 0 ]] && rm -rf "$work"
exit $status
