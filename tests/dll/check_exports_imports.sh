#!/usr/bin/env bash
# The DLL must be PE32 i686, export exactly the two plug-in functions by name
# with ordinals 1 and 2, and import nothing but Windows system DLLs.
set -euo pipefail
dll=$1
dump=$(LC_ALL=C i686-w64-mingw32-objdump -p "$dll")
fail() { echo "FAIL: $*" >&2; exit 1; }

grep -q 'file format pei-i386' <<<"$dump" || fail "not a PE32 i386 image"

# Name table lines look like "	[   0] Quorvane_Plugin_PR", the number being
# the ordinal minus the ordinal base.
base=$(grep -Eo 'Ordinal Base [0-9]+' <<<"$dump" | awk '{print $3}')
[[ -n $base ]] || fail "no export table"
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | grep -E '^\s+\[ *[0-9]+\] ' |
          sed -E 's/^\s*\[ *([0-9]+)\] (.*)$/\1 \2/' | awk -v b="$base" '{print $1 + b, $2}')
echo "exports (ordinal name):"; echo "$exports"
count=$(grep -c . <<<"$exports")
[[ $count -eq 2 ]] || fail "expected 2 exports, found $count"
grep -qx '1 Quorvane_Plugin_PR' <<<"$exports" || fail "Quorvane_Plugin_PR is not ordinal 1"
grep -qx '2 Quorvane_Plugin_Version' <<<"$exports" || fail "Quorvane_Plugin_Version is not ordinal 2"

allowed='^(kernel32|user32|gdi32|advapi32|shell32|msvcrt|comctl32|ole32|oleaut32|shlwapi|version|ntdll|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
imports=$(grep -E '^\s*DLL Name:' <<<"$dump" | awk '{print tolower($3)}')
echo "imports:"; echo "$imports"
[[ -n $imports ]] || fail "no import table found"
while read -r name; do
  [[ $name =~ $allowed ]] || fail "imports non-system DLL $name"
done <<<"$imports"
echo "OK"
