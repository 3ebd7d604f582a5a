#!/usr/bin/env bash
# qvf-host check on a plug-in with one planted fault at a time
# (broken_plugin.cpp): the check that looks for that fault fails, with a
# detail that names it. Without a fault every check passes (or skips where
# the plug-in offers nothing to look at), so a failure is the fault's.
# Usage: check_broken_plugin.sh qvf-host.exe check_broken_plugin.dll WORKDIR DECORATED.dll
# (DECORATED.dll: the same plug-in with its exports under decorated names)
set -uo pipefail
host=$1 dll=$2 work=$3 decorated=$4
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

# RGB24 walked at 4 bytes a pixel: the guarded frame catches the write at
# once; every later check that crashes on the same fault says so in one short
# line instead of looking like a fault of its own, and the heap damage it
# leaves is the plug-in's, not the host's.
QVF_BROKEN_FAULT=rgb24-stride4 "$run" "$host" check "$dll" \
  --only frames.rgb24,calling,lifecycle.done-without-window,lifecycle.load-cycles --json "$work/stride4.json" \
  > "$work/stride4.txt" 2>&1
rc=$?
first=$(grep -m1 '^FAIL' "$work/stride4.txt")
(( rc == 1 )) && [[ $first =~ ^FAIL\ +frames\.rgb24\ +crash\ in\ the\ plug-in\ \(Process,\ frame\ [0-9]+\):\ access\ violation\ writing ]] &&
  [[ $(grep -Ec '^FAIL  calling\.[a-z-]+ +same crash as frames\.rgb24$' "$work/stride4.txt") -eq 4 ]] &&
  grep -Eq '^FAIL  lifecycle\.load-cycles +heap damaged after calls into the plug-in: most likely the same fault as frames\.rgb24 \(a write outside the memory it was given\)$' "$work/stride4.txt" &&
  ! grep -Eq 'host itself|exit code [0-9]{4}' "$work/stride4.txt" ||
  bad "RGB24 at 4 bytes a pixel: exit code $rc, $(cat "$work/stride4.txt")"
json=$(python3 "$(dirname "$0")/json_matches_text.py" "$work/stride4.json" "$work/stride4.txt" check_broken_plugin.dll) ||
  bad "the JSON report of the folded crashes: $json"

# Exports under the names a compiler decorates them with: the names found and
# the cure.
"$run" "$host" check "$decorated" --only contract.exports > "$work/decorated.txt" 2>&1
line=$(grep '^FAIL  contract.exports ' "$work/decorated.txt")
grep -Fq 'Quorvane_Plugin_Version is exported only as "Quorvane_Plugin_Version@0"; Quorvane_Plugin_PR is exported only as "_Z18Quorvane_Plugin_PRv": names the compiler decorated; hint: declare the exports extern "C" and cdecl, or export them undecorated through a .def file (EXPORTS Quorvane_Plugin_Version Quorvane_Plugin_PR)' <<<"$line" ||
  bad "decorated exports: $(cat "$work/decorated.txt")"

# fault | check | what its FAIL line must say (extended regular expression)
faults=(
  "version|contract.version|interface version 2;"
  "descriptor-outside|contract.descriptor|the descriptor at 0x[0-9A-F]+ lies outside the module"
  "null-entry|contract.descriptor|entry point Reserved is null"
  "names-differ|contract.names|the two name fields differ"
  "name-unterminated|contract.names|no terminating NUL within 256 bytes"
  "entry-in-data|contract.entry-points|entry point Reserved at \+0x[0-9A-F]+ is not in the module's code"
  "stack-sse|calling.alignment|crash in the plug-in \(Reserved\): .* \(during: Reserved on a stack misaligned by 4 bytes"
  "clobber-ebx|calling.registers|EBX changed by Reserved \(stack misaligned by 4\): 0x5EB00B1B before, 0x00000000 after$"
  "stdcall-entry|calling.registers|ESP changed by Reserved \(stack misaligned by 4\): 0x[0-9A-F]+ before, 0x[0-9A-F]+ after; hint: Reserved removed its 4-byte argument from the stack, as a stdcall function does: declare it cdecl"
  "x87-precision|calling.fpu|x87 control word changed by Reserved \(stack misaligned by 4\): 0x037F before, 0x007F after \(precision extended \(64 bits\) -> single \(24 bits\)\); hint: save the control word on entry and restore it"
  "direction-flag|calling.registers|direction flag left set by Reserved"
  "mxcsr|calling.fpu|MXCSR changed by Reserved \(stack misaligned by 4\): 0x1F80 before, 0x7F80 after \(rounding to nearest -> toward zero\); hint: save MXCSR on entry"
  "x87-tag|calling.fpu|x87 tag word changed by Reserved .*values left on the x87 stack"
  "upper-state|calling.upper-state|Reserved leaves the upper halves of the YMM registers in use"
  "write-past-end|frames.yuy2|crash in the plug-in \(Process, frame 0\): access violation"
  "write-past-end|frames.rgb24|crash in the plug-in \(Process, frame 0\): access violation"
  "touch-unknown|frames.unknown-format|a frame of unknown pixel format 2 was changed at byte 0"
  "fail-fast|frames.rgb24|the check's process ended with exit code 0xC0000409 \(stack buffer overrun or fast fail: .*\) and no result \(during: SetFormat and Process"
  "rgb24-stride4|lifecycle.load-cycles|heap damage found after calls into the plug-in \(the last: .*\): the plug-in most likely wrote outside a block of memory, and the system's heap code crashed on it later"
  "crash-process|frames.null-buffer|crash in the plug-in \(Process, frame 0\): access violation writing address 0x00000000"
  "crash-process|speed|crash in the plug-in \(Process\): access violation writing address 0x00000000"
  "leak-handle|lifecycle.load-cycles|grows over 100 load cycles: kernel handles [0-9]+ -> [0-9]+$"
  "leak-gdi|lifecycle.load-cycles|grows over 100 load cycles: GDI objects [0-9]+ -> [0-9]+$"
  "leak-user|lifecycle.load-cycles|grows over 100 load cycles: USER objects [0-9]+ -> [0-9]+$"
  "leak-memory|lifecycle.load-cycles|grows over 100 load cycles: committed memory [0-9.]+ MB -> [0-9.]+ MB$"
  "window-left|lifecycle.done-with-window|1 window\(s\) of the plug-in still open after Done with the settings window open: \"Broken\""
  "destroy-any-thread|lifecycle.done-other-thread|still open after Done on another thread .*; hint: Done ran on another thread than the window's, where DestroyWindow fails: post the window WM_CLOSE from Done"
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
