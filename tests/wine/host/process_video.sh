#!/usr/bin/env bash
# tools/process-video on short clips made by ffmpeg: the output keeps the
# source's frame rate (29.97), frame count and audio track, is H.264 in
# yuv420p, and its pictures are the source's processed by the plug-in (a
# mirrored frame set against ffmpeg's own hflip, a flipped one against
# vflip); the programs' folder gets no settings. A clip without sound and
# with an odd size goes through too.
# Usage: process_video.sh SOURCE_DIR PROGRAMS_DIR WORKDIR
set -euo pipefail
source_dir=$1 programs=$2 work=$3
rm -rf "$work"
mkdir -p "$work/programs"
cp "$programs/qvf-host.exe" "$programs/QVF_Inverse.dll" "$work/programs/"
cd "$work"
ff() { ffmpeg -nostdin -hide_banner -loglevel error "$@"; }
status=0
failed() { echo "FAIL $what: $*"; status=1; }

# One stream entry of a clip ("v:0" or "a:0").
entry() { ffprobe -v error -count_frames -select_streams "$2" -show_entries "stream=$3" -of default=nw=1:nk=1 "$1"; }

# Mean absolute difference of frame N of two clips, as 8-bit grey.
difference() {
  local a=$1 filter_a=$2 b=$3 n=$4
  ff -i "$a" -vf "select=eq(n\,$n),$filter_a,format=gray" -frames:v 1 -f rawvideo -y a.gray
  ff -i "$b" -vf "select=eq(n\,$n),format=gray" -frames:v 1 -f rawvideo -y b.gray
  python3 - a.gray b.gray <<'PY'
import sys
a = open(sys.argv[1], 'rb').read()
b = open(sys.argv[2], 'rb').read()
assert len(a) == len(b) and a, (len(a), len(b))
print(f"{sum(abs(x - y) for x, y in zip(a, b)) / len(a):.2f}")
PY
}

# At most / at least: "below LIMIT" and "above LIMIT" on a decimal figure.
below() { python3 -c "import sys; sys.exit(0 if float('$1') < float('$2') else 1)"; }

what="29.97 frames/s with sound, mirrored"
ff -f lavfi -t 2 -i testsrc2=size=160x120:rate=30000/1001 -f lavfi -t 2 -i sine=frequency=440:sample_rate=48000 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -y in.mp4
bash "$source_dir/tools/process-video" in.mp4 out.mp4 --switches h --channel '7:Rock & Roll' --programs programs \
  2> log.txt || failed "exit code $?: $(cat log.txt)"
[[ $(entry out.mp4 v:0 codec_name) == h264 ]] || failed "video codec $(entry out.mp4 v:0 codec_name)"
[[ $(entry out.mp4 v:0 pix_fmt) == yuv420p ]] || failed "pixel format $(entry out.mp4 v:0 pix_fmt)"
[[ $(entry out.mp4 v:0 r_frame_rate) == 30000/1001 ]] || failed "frame rate $(entry out.mp4 v:0 r_frame_rate)"
[[ $(entry out.mp4 v:0 nb_read_frames) == "$(entry in.mp4 v:0 nb_read_frames)" ]] ||
  failed "$(entry out.mp4 v:0 nb_read_frames) frames of $(entry in.mp4 v:0 nb_read_frames)"
[[ $(entry out.mp4 a:0 codec_name) == aac ]] || failed "no AAC audio stream: $(entry out.mp4 a:0 codec_name)"
[[ $(entry out.mp4 a:0 nb_read_frames) == "$(entry in.mp4 a:0 nb_read_frames)" ]] || failed "the audio was not copied whole"
mirrored=$(difference in.mp4 hflip out.mp4 30)
untouched=$(difference in.mp4 null out.mp4 30)
below "$mirrored" 3 || failed "frame 30 differs from ffmpeg's hflip by $mirrored on average"
below 20 "$untouched" || failed "frame 30 is too close to the unprocessed source ($untouched)"
[[ ! -e programs/Plugins ]] || failed "settings were written beside the programs"
(( status == 0 )) && echo "ok $what: frame 30 off hflip by $mirrored, off the source by $untouched"

what="no sound, odd size, flipped"
ff -f lavfi -t 1 -i testsrc2=size=161x91:rate=25 -c:v libx264 -pix_fmt yuv444p -y odd.mkv
bash "$source_dir/tools/process-video" odd.mkv odd-out.mkv --switches v --programs programs 2> log.txt ||
  failed "exit code $?: $(cat log.txt)"
[[ $(entry odd-out.mkv v:0 width)x$(entry odd-out.mkv v:0 height) == 160x90 ]] ||
  failed "size $(entry odd-out.mkv v:0 width)x$(entry odd-out.mkv v:0 height)"
[[ $(entry odd-out.mkv v:0 r_frame_rate) == 25/1 ]] || failed "frame rate $(entry odd-out.mkv v:0 r_frame_rate)"
[[ $(entry odd-out.mkv v:0 nb_read_frames) == 25 ]] || failed "$(entry odd-out.mkv v:0 nb_read_frames) frames"
[[ -z $(entry odd-out.mkv a 'codec_name') ]] || failed "an audio stream appeared"
flipped=$(difference odd.mkv "crop=160:90:0:0,vflip" odd-out.mkv 12)
below "$flipped" 3 || failed "frame 12 differs from ffmpeg's vflip by $flipped on average"
(( status == 0 )) && echo "ok $what: frame 12 off vflip by $flipped"

what="bad arguments"
set +e
bash "$source_dir/tools/process-video" in.mp4 bad.mp4 --switches x --programs programs 2> log.txt
rc=$?
set -e
[[ $rc -eq 2 ]] && grep -q -- "--switches x" log.txt || failed "exit code $rc: $(cat log.txt)"
(( status == 0 )) && echo "ok $what"

cd /
(( status == 0 )) && rm -rf "$work"
exit $status
