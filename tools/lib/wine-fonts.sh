# Wine's own fonts (Debian's fonts-wine, /usr/share/wine/fonts) in a wine
# prefix. Wine 8 looks for them in the prefix's C:\windows\Fonts, which a new
# prefix leaves empty; without them captions draw the close box as the letter
# "r" (the Marlett glyph's code) and dialogs fall back to other typefaces.
# Source it, then call
#   wine_fonts_install   copies the fonts missing in $WINEPREFIX (quick when
#                        none is missing)

wine_fonts_install() {
  local from=/usr/share/wine/fonts
  local to=${WINEPREFIX:?WINEPREFIX is not set}/drive_c/windows/Fonts
  if [[ ! -d $from ]]; then
    echo "${0##*/}: $from is missing; run tools/bootstrap (it installs fonts-wine)" >&2
    return 1
  fi
  mkdir -p "$to"
  cp -n "$from"/* "$to"/
}
