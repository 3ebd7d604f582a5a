# The one wine environment of the project's tools (test, demo, release,
# process-video). Source it, then call
#   wine_env [--display]
# which exports
#   WINEPREFIX        the build's own prefix, build/wineprefix (kept when the
#                     caller already set one)
#   WINEDEBUG=-all    no wine diagnostics in the programs' output
#   LANG, LC_ALL      ru_RU.UTF-8: wine takes its ANSI code page (1251) from the
#                     locale, and the plug-in's texts are Cyrillic
#   WINEDLLOVERRIDES  no Mono/Gecko installer prompts while the prefix is made
# creates the prefix once (serialised, so two tools started together do not
# race to build it) with wine's fonts in it (wine-fonts.sh) and, with --display, starts an Xvfb display when DISPLAY is
# unset (dialogs and windows need one). At exit the display it started is
# stopped and the prefix's wine processes are ended.
#
# The Russian locale must exist before anything exports it (otherwise every
# shell and program started afterwards warns "cannot change locale"):
# tools/bootstrap makes it, and wine_env refuses with a clear message when it
# is missing rather than exporting a locale that is not there.

wine_env_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$wine_env_root/tools/lib/wine-fonts.sh"
wine_env_xvfb_pid=

# True when the ru_RU.UTF-8 locale is installed.
wine_env_have_locale() {
  locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'
}

# Stops what wine_env started: the Xvfb display (if it started one) and the
# prefix's wineserver (waiting for it first, so files the programs wrote are
# complete).
wine_env_cleanup() {
  if [[ -n ${WINEPREFIX:-} ]]; then
    if [[ -n $wine_env_xvfb_pid ]]; then
      wineserver -k 2>/dev/null || true
    else
      timeout 60 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null || true
    fi
  fi
  if [[ -n $wine_env_xvfb_pid ]]; then
    kill "$wine_env_xvfb_pid" 2>/dev/null || true
    wine_env_xvfb_pid=
  fi
}

wine_env() {
  local display=0
  [[ ${1:-} == --display ]] && display=1

  if ! wine_env_have_locale; then
    echo "${0##*/}: the locale ru_RU.UTF-8 is missing; run tools/bootstrap (as root) first" >&2
    return 1
  fi
  export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
  export WINEPREFIX=${WINEPREFIX:-$wine_env_root/build/wineprefix}
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  trap wine_env_cleanup EXIT

  if (( display )) && [[ -z ${DISPLAY:-} ]]; then
    # Xvfb picks a free display number itself and writes it once it accepts
    # connections: two tools started together never share a display (windows
    # of one would take the focus from the other's).
    local number_file _
    number_file=$(mktemp)
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$number_file" >/dev/null 2>&1 &
    wine_env_xvfb_pid=$!
    for _ in $(seq 100); do [[ -s $number_file ]] && break; sleep 0.1; done
    if [[ ! -s $number_file ]]; then
      echo "${0##*/}: Xvfb did not start" >&2
      rm -f "$number_file"
      return 1
    fi
    export DISPLAY=":$(tr -d '\n' < "$number_file")"
    rm -f "$number_file"
  fi

  # Made once; the lock keeps a second tool from starting wine on a half-built
  # prefix.
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w 2>/dev/null || true
    fi
  ) 9>"$WINEPREFIX.lock"
  wine_fonts_install
}
