#!/usr/bin/env bash
# Runs a Windows test program the way a host is installed: a copy of the
# program alone in a fresh folder (the plug-in keeps its settings file beside
# the host's executable, in "Plugins\"), removed again afterwards. Each run
# gets its own folder, so test programs may run in parallel.
# Usage: run_in_host_folder.sh <folder for host folders> <program.exe> [args...]
set -u
base=$1 exe=$2
shift 2
mkdir -p "$base" || exit 1
dir=$(mktemp -d "$base/host.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
cp "$exe" "$dir/" || exit 1
"$(dirname "$0")/../../../tools/wine-run" "$dir/$(basename "$exe")" "$@"
