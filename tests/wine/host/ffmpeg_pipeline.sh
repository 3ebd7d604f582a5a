#!/usr/bin/env bash
# A real pipeline: ffmpeg's test source, through a pipe into qvf-host, through
# a pipe into ffmpeg again, which stores it losslessly (FFV1 in Matroska).
# Decoded back, the clip must equal what the reference transforms make of the
# source. Runs YUY2 and RGB24.
# Usage: ffmpeg_pipeline.sh qvf-host.exe QVF_Inverse.dll host_expect.exe write_switch_settings.exe WORKDIR
set -euo pipefail
host=$1 dll=$2 expect=$3 write_settings=$4 work=$5
export WINEDEBUG=${WINEDEBUG:--all}
ff() { ffmpeg -nostdin -hide_banner -loglevel error "$@"; }

rm -rf "$work"
mkdir -p "$work/Plugins"
cp "$host" "$dll" "$work/"
size=176x144 width=176 height=144 frames=30 switches=hvi
wine "$write_settings" $switches "$work/Plugins/QVF_Inverse.ini"

status=0
for case in "yuy2 yuyv422 0" "rgb24 rgb24 1"; do
  read -r format pixfmt code <<<"$case"
  source="testsrc=size=$size:rate=25"
  ff -f lavfi -i "$source" -frames:v $frames -pix_fmt "$pixfmt" -f rawvideo - \
    | wine "$work/qvf-host.exe" run "$work/QVF_Inverse.dll" --format "$format" --size $size --in - --out - \
    | ff -f rawvideo -pix_fmt "$pixfmt" -video_size $size -framerate 25 -i - -c:v ffv1 -y "$work/$format.mkv"

  # The same source once more, straight to a file, and what must become of it.
  ff -f lavfi -i "$source" -frames:v $frames -pix_fmt "$pixfmt" -f rawvideo -y "$work/$format-in.raw"
  wine "$expect" "$work/$format-in.raw" "$work/$format-expected.raw" "$code" $width $height $switches
  ff -i "$work/$format.mkv" -f rawvideo -pix_fmt "$pixfmt" -y "$work/$format-out.raw"

  in_size=$(stat -c %s "$work/$format-in.raw")
  expected_size=$(( width * height * (code == 0 ? 2 : 3) * frames ))
  if [[ $in_size -ne $expected_size ]]; then
    echo "FAIL $format: the source has $in_size bytes, expected $expected_size"; status=1; continue
  fi
  if cmp -s "$work/$format-in.raw" "$work/$format-out.raw"; then
    echo "FAIL $format: the clip came through unchanged"; status=1; continue
  fi
  if ! cmp "$work/$format-expected.raw" "$work/$format-out.raw"; then
    echo "FAIL $format: the clip differs from the reference transforms"; status=1; continue
  fi
  echo "ok $format: $frames frames through ffmpeg | qvf-host | ffmpeg"
done
[[ $status -eq 0 ]] && rm -rf "$work"
exit $status
