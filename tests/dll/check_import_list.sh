#!/usr/bin/env bash
# The functions the DLL imports must be exactly the reviewed list (one
# "dll function" line each, '#' comments allowed). A new import can raise the
# oldest Windows the plug-in loads on, so it is a decision made by changing
# the list, not something a new compiler or library slips in.
# Usage: check_import_list.sh DLL LIST
#        check_import_list.sh --print DLL    (the list as found, to review)
set -euo pipefail
print=0
if [[ $1 == --print ]]; then print=1; shift; fi
dll=$1

# "	DLL Name: KERNEL32.dll" opens a DLL's block; "	c1d4	  277  Sleep"
# (address, hint, name) is one function of it.
found=$(LC_ALL=C i686-w64-mingw32-objdump -p "$dll" | awk '
  /^\tDLL Name: / { name = tolower($3); next }
  name != "" && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/ { print name, $3; next }
  /^$/ { }' | LC_ALL=C sort -u)
[[ -n $found ]] || { echo "FAIL: no imported functions found in $dll" >&2; exit 1; }
if (( print )); then echo "$found"; exit 0; fi

list=$2
expected=$(grep -v -e '^#' -e '^\s*$' "$list" | LC_ALL=C sort -u)
added=$(LC_ALL=C comm -13 <(echo "$expected") <(echo "$found"))
gone=$(LC_ALL=C comm -23 <(echo "$expected") <(echo "$found"))
echo "$(grep -c . <<<"$found") imported functions"
if [[ -n $added || -n $gone ]]; then
  [[ -z $added ]] || { echo "imported now but not in the list:"; sed 's/^/  + /' <<<"$added"; }
  [[ -z $gone ]] || { echo "in the list but no longer imported:"; sed 's/^/  - /' <<<"$gone"; }
  echo "FAIL: the DLL's imports differ from $list; check the oldest Windows that has each new"
  echo "function (README and the install guides name it), then update the list"
  exit 1
fi
echo "OK"
