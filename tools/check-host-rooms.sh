#!/usr/bin/env bash
# The rooms of qvf-host: a file of one command (host/info, host/run,
# host/bench, host/check) includes only its own room, host/common and
# harness/ (and abi/); host/common includes no command; harness/ includes
# nothing of the host. Prints every include that breaks this and fails.
#   tools/check-host-rooms.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
bad=0
while IFS= read -r file; do
  case $file in
    host/common/*) allowed='^host/common/' ;;
    host/*/*) room=${file#host/}; room=${room%%/*}; allowed="^host/(common|$room)/" ;;
    harness/*) allowed='^$'; room=harness ;;
    *) continue ;;
  esac
  while IFS= read -r line; do
    target=${line#*\"}; target=${target%%\"*}
    [[ $target == host/* ]] || continue
    if ! [[ $target =~ $allowed ]]; then
      if [[ $file == harness/* ]]; then
        echo "$file includes $target: harness/ serves the host, the benchmarks and the tests, and includes none of them" >&2
      else
        echo "$file includes $target: a room of qvf-host includes only itself, host/common/, harness/ and abi/" >&2
      fi
      bad=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find host harness -mindepth 1 -name '*.h' -o -name '*.cpp' -o -name '*.inc' | sed 's|^\./||' | sort)
exit $bad
