#!/usr/bin/env bash
# Parts of the static C++ runtime that end the process when an allocation
# fails must not be linked into the DLL: the emulated thread-local storage
# (it aborts when it cannot allocate a thread's block; the runtime's
# per-thread exception record lived there) and the runtime's emergency
# exception pool (malloc'ed at load, and the process ends when it is empty).
# The module defines its own in their place. Reads the symbol table of the
# DLL, or of its .debug file when the DLL is stripped.
# Usage: check_runtime_symbols.sh DLL
set -euo pipefail
dll=$1
file=$dll
[[ -f $dll.debug ]] && file=$dll.debug
symbols=$(i686-w64-mingw32-nm "$file" 2>/dev/null || true)
# A table without the module's own exports means nothing can be checked here.
grep -q ' _Quorvane_Plugin_PR$' <<<"$symbols" || { echo "FAIL: no symbol table in $file" >&2; exit 1; }
status=0
# The pool is made by the static constructor of the runtime's file that
# defines __gnu_cxx::__freeres.
for symbol in ' ___emutls_get_address' '_GLOBAL__sub_I__ZN9__gnu_cxx9__freeresEv'; do
  if grep -q -- "$symbol\$" <<<"$symbols"; then
    echo "FAIL: ${symbol# } is linked into the DLL"
    status=1
  fi
done
for symbol in ___cxa_get_globals ___cxa_allocate_exception; do
  grep -q " T $symbol\$" <<<"$symbols" || { echo "FAIL: $symbol is not defined"; status=1; }
done
(( status == 0 )) && echo "OK"
exit $status
