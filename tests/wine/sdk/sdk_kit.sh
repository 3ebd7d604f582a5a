#!/usr/bin/env bash
# The plug-in kit used as a writer uses it, with the SDK folder alone (the
# source tree's, or the sdk/ folder of a release zip):
#  - the example is built with the build line of the kit's README.txt, taken
#    from the file as it stands, and is a PE32 i686 DLL importing only
#    Windows' own DLLs;
#  - qvf-host check passes it, and qvf-host run turns frames of both formats
#    grey exactly (the expected bytes are worked out here, independently);
#  - a C++ plug-in built against the same header alone passes the contract,
#    calling and frames checks;
#  - the header compiles clean in C99, C11, C++98, C++11 and C++20, and a
#    copy of it with a record one field short fails to compile in each, so
#    every way it checks the layout can fail.
# Usage: sdk_kit.sh qvf-host.exe SDK_DIR|RELEASE_ZIP WORKDIR
set -uo pipefail
host=$(realpath "$1") source=$(realpath "$2") work=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
run=$here/../../../tools/wine-run
status=0
bad() { echo "FAIL: $*"; status=1; }

rm -rf "$work"
mkdir -p "$work"
if [[ -f $source ]]; then
  python3 - "$source" "$work" <<'PY'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = [n for n in z.namelist() if n.startswith("sdk/")]
if not names:
    sys.exit("the zip has no sdk/ folder")
z.extractall(sys.argv[2], names)
PY
  (( $? == 0 )) || { bad "cannot unpack sdk/ from $source"; exit 1; }
else
  cp -r "$source" "$work/sdk"
fi
sdk=$work/sdk
for file in qvf_plugin.h qvf_plugin.def README.txt example/grey_plugin.c; do
  [[ -f $sdk/$file ]] || bad "the kit has no $file"
done

# --- The example, built exactly as the guide says, in the kit's folder.
line=$(sed 's/^\xEF\xBB\xBF//; s/\r$//' "$sdk/README.txt" | grep -m1 '^i686-w64-mingw32-gcc ')
[[ -n $line ]] || { bad "README.txt has no line starting with i686-w64-mingw32-gcc"; exit 1; }
echo "build line: $line"
dll_name=$(sed -n 's/.* -o \([^ ]*\).*/\1/p' <<<"$line")
(cd "$sdk" && env -u CPATH -u C_INCLUDE_PATH -u CPLUS_INCLUDE_PATH -u LIBRARY_PATH bash -c "$line") ||
  bad "the build line failed"
dll=$sdk/$dll_name
[[ -f $dll ]] || { bad "the build line made no $dll_name"; exit 1; }
[[ $(LC_ALL=C i686-w64-mingw32-objdump -f "$dll") == *"file format pei-i386"* ]] || bad "$dll_name is not a PE32 i686 file"
imports=$(LC_ALL=C i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
echo "imports: $imports"
for import in $imports; do
  case $import in kernel32.dll|user32.dll|msvcrt.dll) ;; *) bad "$dll_name imports $import" ;; esac
done

# --- qvf-host check: every check passes (the upper vector state only where
# the CPU reports it).
"$run" "$host" check "$dll" > "$work/check.txt" 2>&1
rc=$?
cat "$work/check.txt"
(( rc == 0 )) || bad "qvf-host check $dll_name: exit code $rc"
results=0
while read -r word name detail; do
  case $word in
    PASS) results=$((results + 1)) ;;
    SKIP) results=$((results + 1)); [[ $name == calling.upper-state ]] || bad "$name skipped: $detail" ;;
    FAIL) results=$((results + 1)); bad "$name: $detail" ;;
  esac
done < "$work/check.txt"
(( results >= 22 )) || bad "qvf-host check reported $results checks"

# --- qvf-host run over a few frames of each format, odd sizes included.
python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
rng = random.Random(24)
# format, width, height, frames
for fmt, w, h, n in (("yuy2", 16, 6, 3), ("yuy2", 10, 3, 2), ("rgb24", 15, 7, 3), ("rgb24", 1, 1, 2)):
    bpp = 2 if fmt == "yuy2" else 3
    data = bytearray(rng.randrange(256) for _ in range(w * h * bpp * n))
    grey = bytearray(data)
    if fmt == "yuy2":
        for line in range(h * n):
            base = line * w * 2
            for pair in range(w // 2):
                grey[base + 4 * pair + 1] = grey[base + 4 * pair + 3] = 128
    else:
        for i in range(0, len(grey), 3):
            r, g, b = grey[i:i + 3]
            grey[i:i + 3] = bytes([(77 * r + 150 * g + 29 * b + 128) >> 8] * 3)
    name = f"{fmt}-{w}x{h}"
    open(os.path.join(work, name + ".in"), "wb").write(data)
    open(os.path.join(work, name + ".expected"), "wb").write(grey)
PY
for case in yuy2-16x6 yuy2-10x3 rgb24-15x7 rgb24-1x1; do
  format=${case%%-*} size=${case#*-}
  "$run" "$host" run "$dll" --format "$format" --size "$size" --in "$work/$case.in" --out "$work/$case.out" \
    > "$work/$case.log" 2>&1
  rc=$?
  if (( rc != 0 )); then
    bad "qvf-host run $case: exit code $rc: $(cat "$work/$case.log")"
  elif cmp -s "$work/$case.in" "$work/$case.out"; then
    bad "qvf-host run $case: the frames came back unchanged"
  elif ! cmp "$work/$case.expected" "$work/$case.out"; then
    bad "qvf-host run $case: the frames are not the grey picture expected"
  else
    echo "ok run $case"
  fi
done

# --- A C++ plug-in against the header alone, built as the guide's line builds C.
cxx_dll=$work/cpp_plugin.dll
i686-w64-mingw32-g++ -std=c++11 -O2 -Wall -Wextra -pedantic -Werror -mincoming-stack-boundary=2 -shared \
  -static-libgcc -static-libstdc++ -I "$sdk" -o "$cxx_dll" "$here/cpp_plugin.cpp" "$sdk/qvf_plugin.def" ||
  bad "the C++ plug-in does not build"
if [[ -f $cxx_dll ]]; then
  "$run" "$host" check "$cxx_dll" --only contract,calling,frames > "$work/cpp_check.txt" 2>&1
  rc=$?
  cat "$work/cpp_check.txt"
  (( rc == 0 )) && ! grep -q '^FAIL' "$work/cpp_check.txt" && grep -q '^PASS  contract.exports' "$work/cpp_check.txt" ||
    bad "qvf-host check on the C++ plug-in: exit code $rc"
fi

# --- The header alone in every language mode, and with a record one field
# short (FormatInfo without the word before pixelFormat).
mkdir -p "$work/short"
grep -v 'uint32_t hostValue8;' "$sdk/qvf_plugin.h" > "$work/short/qvf_plugin.h"
cmp -s "$sdk/qvf_plugin.h" "$work/short/qvf_plugin.h" && bad "could not plant the short record"
modes=("gcc -x c -std=c99 -pedantic" "gcc -x c -std=c11 -pedantic" "g++ -x c++ -std=c++98 -pedantic"
       "g++ -x c++ -std=c++11 -pedantic" "g++ -x c++ -std=c++20 -pedantic")
for mode in "${modes[@]}"; do
  read -r compiler language std pedantic <<<"$mode"
  compile() { i686-w64-mingw32-$compiler $language $std $pedantic -Wall -Wextra -Werror -fsyntax-only -I "$1" - \
                <<<'#include "qvf_plugin.h"'; }
  compile "$sdk" > "$work/mode.txt" 2>&1 || bad "the header does not compile with $mode: $(cat "$work/mode.txt")"
  if compile "$work/short" > "$work/mode.txt" 2>&1; then
    bad "a FormatInfo one field short compiles with $mode"
  elif ! grep -Eq 'FormatInfo.pixelFormat at 12|qvf_layout_check_' "$work/mode.txt"; then
    bad "a FormatInfo one field short fails with $mode, but not on its layout check: $(head -3 "$work/mode.txt")"
  else
    echo "ok header with $mode: compiles, and a short record fails: $(grep -m1 -o 'error: .*' "$work/mode.txt")"
  fi
done
# Built for another target the layout checks stand aside and the header still compiles.
gcc -x c -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only -I "$sdk" - <<<'#include "qvf_plugin.h"' ||
  bad "the header does not compile with the native C compiler"

[[ $status -eq 0 ]] && rm -rf "$work"
exit $status
