#!/usr/bin/env bash
# Settings-file faults that need the file system itself to misbehave, through
# the real DLL under wine (see faults_test.cpp for the host's side):
#   readonly_folder          the Plugins folder is a small tmpfs remounted read-only
#   readonly_fresh_install   the host folder itself is read-only, no Plugins folder yet
#   disk_full                the host folder is a small tmpfs filled up (a little
#                            room left, then none) while the save needs more
#   killed_while_saving      the host saves in a loop and is killed (kill -9, then
#                            wineserver -k) at random moments; after each kill the
#                            file is one of the versions written, and the next
#                            start removes any temporary file left
#   symlink                  the settings file is a symbolic link to a file in
#                            another folder: the link stays, the file it names
#                            gets the new settings and its .bak copy beside it
#   in_place                 the Plugins folder is read-only but the file itself
#                            is writable (a writable file bound onto it): the file
#                            is rewritten in place; on a full disk the old bytes
#                            are put back
#   unicode_folder           the host runs from a folder named outside any ANSI
#                            code page: its settings are read and saved there
# Tests run as root, which ignores permission bits: read-only means a
# read-only mount. Where mounting is not permitted the case exits 77 (skipped)
# and says why.
# Usage: faults.sh CASE faults_test.exe WORK_FOLDER
set -u
case_name=$1 exe=$2 base=$3
root=$(cd "$(dirname "$0")/../../.." && pwd)
wine_run=$root/tools/wine-run
mkdir -p "$base"
host=$(mktemp -d "$base/host.XXXXXX")
mounts=()

cleanup() {
  local i
  for (( i = ${#mounts[@]} - 1; i >= 0; i-- )); do umount "${mounts[$i]}" 2>/dev/null || umount -l "${mounts[$i]}"; done
  rm -rf "$host"
}
trap cleanup EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

# Mounts a tmpfs of the given size at a folder, or skips the case loudly.
mount_tmpfs() {  # folder size
  mkdir -p "$1"
  if ! mount -t tmpfs -o "size=$2,mode=0755" tmpfs "$1" 2>"$host.mount-error"; then
    echo "SKIPPED: cannot mount a tmpfs here ($(cat "$host.mount-error")); this case needs root and mount rights" >&2
    rm -f "$host.mount-error"
    exit 77
  fi
  rm -f "$host.mount-error"
  mounts+=("$1")
}

remount_ro() { mount -o remount,ro "$1" || fail "remount $1 read-only"; }

# Runs a step of faults_test.exe from the host folder.
step() { "$wine_run" "$host/$(basename "$exe")" "$@"; }

# Fills the file system of a folder up, then frees `room` bytes again.
fill_up() {  # folder room
  dd if=/dev/zero of="$1/filler" bs=4096 2>/dev/null
  local size
  size=$(stat -c %s "$1/filler")
  truncate -s $(( size > $2 ? size - $2 : 0 )) "$1/filler"
}

# Rounds the kill loop has logged so far.
logged_rounds() {
  local n
  n=$(grep -c . "$host/rounds.log" 2>/dev/null)
  echo "${n:-0}"
}

# The settings file, and its backup copy once a save has replaced it.
expect_only_settings_file() {  # plugins folder
  local listing
  listing=$(ls -A "$1" | grep -vx 'QVF_Inverse.ini.bak')
  [[ $listing == QVF_Inverse.ini ]] || fail "Plugins holds: $listing"
}

case $case_name in
  readonly_folder)
    cp "$exe" "$host/"
    mount_tmpfs "$host/Plugins" 1m
    step --scenario prepare || fail "prepare"
    cp "$host/Plugins/QVF_Inverse.ini" "$host.old"
    remount_ro "$host/Plugins"
    step --scenario readonly-plugins || fail "the session on a read-only Plugins folder"
    cmp -s "$host/Plugins/QVF_Inverse.ini" "$host.old" || fail "the settings file changed"
    expect_only_settings_file "$host/Plugins"
    rm -f "$host.old"
    echo "read-only Plugins folder: settings read, file unchanged, nothing left behind"
    ;;

  readonly_fresh_install)
    mount_tmpfs "$host" 64m
    cp "$exe" "$host/"
    remount_ro "$host"
    step --scenario readonly-fresh || fail "the session in a read-only host folder"
    [[ ! -e $host/Plugins ]] || fail "a Plugins folder appeared"
    echo "read-only host folder: defaults used, nothing written"
    ;;

  disk_full)
    exe_kib=$(( ($(stat -c %s "$exe") + 1023) / 1024 ))
    mount_tmpfs "$host" "$(( exe_kib + 512 ))k"
    cp "$exe" "$host/"
    step --scenario prepare || fail "prepare"
    cp "$host/Plugins/QVF_Inverse.ini" "$host.old"
    # The new text needs about 30 KB: first 8 KB of room (the temporary file
    # is cut off part-way), then none at all.
    for room in 8192 0; do
      fill_up "$host" "$room"
      step --scenario disk-full || fail "the session on a full disk with $room bytes free"
      cmp -s "$host/Plugins/QVF_Inverse.ini" "$host.old" || fail "the settings file changed ($room bytes free)"
      expect_only_settings_file "$host/Plugins"
      rm -f "$host/filler"
    done
    step --scenario disk-freed || fail "the session after room was made"
    expect_only_settings_file "$host/Plugins"
    rm -f "$host.old"
    echo "full disk: old settings kept whole twice, saved whole once there was room"
    ;;

  killed_while_saving)
    # wineserver -k ends every process of a prefix: this case has its own.
    export WINEPREFIX=$base/wineprefix-kill
    export WINEDEBUG=-all
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
      wineboot -i >/dev/null 2>&1
      wineserver -w
    fi
    cp "$exe" "$host/"
    prog=$host/$(basename "$exe")
    wine "$prog" --kill-final 0 || fail "the first round"
    kills=0 strays=0 next=1
    deadline=$(( SECONDS + 90 ))
    while (( kills < 25 && SECONDS < deadline )); do
      log_lines=$(logged_rounds)
      setsid wine "$prog" --kill-loop "$next" >/dev/null 2>&1 &
      pid=$!
      disown "$pid"  # its death by signal is expected: no job report
      # Wait until the loop has logged a round, then kill it a random moment later.
      for _ in $(seq 400); do
        (( $(logged_rounds) > log_lines )) && break
        sleep 0.02
      done
      sleep "0.$(printf '%03d' $(( RANDOM % 300 )))"
      kill -9 -- "-$pid" 2>/dev/null || kill -9 "$pid" 2>/dev/null
      wineserver -k 2>/dev/null
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
      kills=$(( kills + 1 ))
      out=$(wine "$prog" --kill-check) || { echo "$out"; fail "the file after kill $kills"; }
      out=${out//$'\r'/}
      [[ $out == *"stray: "?* ]] && strays=$(( strays + 1 ))
      round=$(sed -n 's/^round \([0-9]*\):.*/\1/p' <<<"$out")
      # A kill before the round's save leaves the previous round's version:
      # that round runs again, so the file is always the last logged round's
      # version or the one before, however many kills in a row come early.
      if [[ $out == *"the previous version"* ]]; then next=$round; else next=$(( round + 1 )); fi
      echo "kill $kills: $out"
    done
    wine "$prog" --kill-final "$next" || fail "the round after the last kill"
    wineserver -k 2>/dev/null
    echo "killed $kills times in rounds up to $next; a temporary file was left by $strays kills and removed by the next start; the file was always one whole version"
    ;;

  symlink)
    cp "$exe" "$host/"
    step --scenario prepare || fail "prepare"
    mkdir "$host/real"
    mv "$host/Plugins/QVF_Inverse.ini" "$host/real/QVF_Inverse.ini"
    cp "$host/real/QVF_Inverse.ini" "$host.old"
    ln -s ../real/QVF_Inverse.ini "$host/Plugins/QVF_Inverse.ini"
    step --scenario through-link || fail "the session through a symbolic link"
    [[ -L $host/Plugins/QVF_Inverse.ini ]] || fail "the link became a plain file"
    [[ $(readlink "$host/Plugins/QVF_Inverse.ini") == ../real/QVF_Inverse.ini ]] || fail "the link points elsewhere"
    cmp -s "$host/real/QVF_Inverse.ini.bak" "$host.old" || fail "the old settings are not kept beside the real file"
    [[ $(ls -A "$host/Plugins") == QVF_Inverse.ini ]] || fail "Plugins holds: $(ls -A "$host/Plugins")"
    [[ $(ls -A "$host/real" | tr '\n' ' ') == "QVF_Inverse.ini QVF_Inverse.ini.bak " ]] || fail "real/ holds: $(ls -A "$host/real")"
    rm -f "$host.old"
    echo "symbolic link: still a link; the file it names saved, its backup beside it"
    ;;

  in_place)
    cp "$exe" "$host/"
    mount_tmpfs "$host/Plugins" 1m
    step --scenario prepare || fail "prepare"
    cp "$host/Plugins/QVF_Inverse.ini" "$host.old"
    # The file itself lives on a small file system of its own, bound onto its
    # place in the read-only folder.
    mount_tmpfs "$host/rw" 64k
    cp "$host.old" "$host/rw/QVF_Inverse.ini"
    mount --bind "$host/rw/QVF_Inverse.ini" "$host/Plugins/QVF_Inverse.ini" || fail "bind the file"
    mounts+=("$host/Plugins/QVF_Inverse.ini")
    remount_ro "$host/Plugins"
    touch "$host/Plugins/probe" 2>/dev/null && fail "the folder is still writable"
    # First no room for the longer text: the write breaks off, the old bytes go back.
    fill_up "$host/rw" 0
    step --scenario disk-full || fail "the in-place write on a full disk"
    cmp -s "$host/rw/QVF_Inverse.ini" "$host.old" || fail "the old bytes were not put back"
    rm -f "$host/rw/filler"
    step --scenario disk-freed || fail "the in-place write with room"
    expect_only_settings_file "$host/Plugins"
    [[ ! -e $host/Plugins/QVF_Inverse.ini.bak ]] || fail "a backup in a read-only folder"
    rm -f "$host.old"
    echo "read-only folder, writable file: old bytes put back on a full disk, rewritten in place with room"
    ;;

  unicode_folder)
    # The same session in a plain folder gives the reference result.
    cp "$exe" "$host/"
    step --scenario prepare || fail "prepare"
    cp "$host/Plugins/QVF_Inverse.ini" "$host.old"
    step --scenario unicode-folder || fail "the session in a plain folder"
    cp "$host/Plugins/QVF_Inverse.ini" "$host.saved"
    wide="$host/插件 ü Я"
    mkdir -p "$wide/Plugins"
    cp "$exe" "$wide/"
    cp "$host.old" "$wide/Plugins/QVF_Inverse.ini"
    "$wine_run" "$wide/$(basename "$exe")" --scenario unicode-folder || fail "the session in $wide"
    cmp -s "$wide/Plugins/QVF_Inverse.ini" "$host.saved" || fail "the settings saved in $wide differ"
    cmp -s "$wide/Plugins/QVF_Inverse.ini.bak" "$host.old" || fail "the old settings are not kept in $wide"
    [[ $(ls -A "$wide/Plugins" | tr '\n' ' ') == "QVF_Inverse.ini QVF_Inverse.ini.bak " ]] || fail "Plugins holds: $(ls -A "$wide/Plugins")"
    rm -f "$host.old" "$host.saved"
    echo "folder named outside the ANSI code page: settings read and saved there"
    ;;

  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac
