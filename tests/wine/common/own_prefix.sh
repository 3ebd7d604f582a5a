# Sourced by test scripts that change machine-wide state (the registry under
# HKLM): a fresh wine prefix in a scratch folder under WORK, made ready and
# removed with the scratch folder when the script exits.
#   own_prefix WORK NAME     sets scratch (the folder) and WINEPREFIX
own_prefix() {
  mkdir -p "$1"
  scratch=$(mktemp -d "$1/$2.XXXXXX")
  export WINEPREFIX=$scratch/prefix WINEDEBUG=-all
  # The new prefix needs neither .NET nor the HTML engine: no installer prompts.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  trap 'wineserver -k 2>/dev/null; rm -rf "$scratch"' EXIT
  wineboot -i >/dev/null 2>&1
  wineserver -w
}
