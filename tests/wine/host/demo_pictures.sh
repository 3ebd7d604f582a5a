#!/usr/bin/env bash
# Runs the demo with the programs of this build and checks that its snapshots
# show exactly the pictures committed under docs/demo/ and that the clip has
# all its frames.
# Usage: demo_pictures.sh SOURCE_DIR BUILD_DIR WORKDIR
set -euo pipefail
source=$1 build=$2 work=$3
rm -rf "$work"
bash "$source/tools/demo" --prebuilt "$build" "$work" >/dev/null

pixels() { ffmpeg -nostdin -hide_banner -loglevel error -i "$1" -f rawvideo -pix_fmt rgb24 - | md5sum; }
status=0
for picture in channel101-before channel101-after channel202-before channel202-after; do
  if [[ $(pixels "$work/$picture.png") != $(pixels "$source/docs/demo/$picture.png") ]]; then
    echo "FAIL $picture.png differs from docs/demo/$picture.png (run tools/demo and commit its pictures)"
    status=1
  fi
done
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/clip.mp4")
if [[ $frames != 100 ]]; then
  echo "FAIL clip.mp4 has $frames frames, expected 100"
  status=1
fi
grep -q '^\[101\]' "$work/bin/Plugins/QVF_Inverse.ini" && grep -q '^\[202\]' "$work/bin/Plugins/QVF_Inverse.ini" || {
  echo "FAIL the saved settings file lacks a channel"
  status=1
}
[[ $status -eq 0 ]] && rm -rf "$work" && echo "ok: demo pictures match docs/demo, clip has 100 frames"
exit $status
