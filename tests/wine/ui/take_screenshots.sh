#!/usr/bin/env bash
# Pictures of the settings window and the about box under wine with the
# Russian locale, as PNG files in docs/screenshots/.
# Usage: tests/wine/ui/take_screenshots.sh BUILD_DIR   (a configured win32 build)
# Starts its own X server when DISPLAY is not set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?usage: take_screenshots.sh BUILD_DIR}" && pwd)

cmake --build "$build" --target ui_screenshot QVF_Inverse -j2 >/dev/null
export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
source "$root/tools/lib/wine-fonts.sh"
wine_fonts_install
if [[ -z ${DISPLAY:-} ]]; then
  n=90
  while [[ -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  export DISPLAY=":$n"
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"; [[ -n ${xvfb:-} ]] && kill $xvfb 2>/dev/null || true' EXIT
cp "$build/tests/wine/ui/ui_screenshot.exe" "$work/"
(cd "$work" && wine ui_screenshot.exe 'Z:'"${work//\//\\}")
mkdir -p "$root/docs/screenshots"
for shot in settings_window settings_window_long_name about_box; do
  /usr/bin/python3 "$here/bmp_to_png.py" "$work/$shot.bmp" "$root/docs/screenshots/$shot.png"
  echo "docs/screenshots/$shot.png"
done
