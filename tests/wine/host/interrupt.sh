#!/usr/bin/env bash
# qvf-host run interrupted by a real SIGINT, which wine hands to the program
# as a console Ctrl-C event: the run stops at a frame boundary, calls Done
# (the plug-in saves its settings), says "interrupted after N frames" and
# exits with 130. Frames from a file, through pipes (also a pipe that stops
# delivering, so the read never returns), and with --settings (frames on a
# second thread). Also --settings without a display.
# Usage: interrupt.sh qvf-host.exe QVF_Inverse.dll host_fake_plugin.dll WORKDIR
set -euo pipefail
host=$1 dll=$2 fake=$3 work=$4
export WINEDEBUG=${WINEDEBUG:--all}

rm -rf "$work"
mkdir -p "$work/Plugins"
cp "$host" "$dll" "$fake" "$work/"
cd "$work"
fake=$(basename "$fake")
status=0
pids=()
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done' EXIT

failed() { echo "FAIL $what: $*"; status=1; }

# Waits until FILE holds at least BYTES bytes (at most a minute).
wait_for_size() {
  local file=$1 bytes=$2
  for _ in $(seq 600); do
    (( $(stat -c %s "$file" 2>/dev/null || echo 0) >= bytes )) && return 0
    sleep 0.1
  done
  return 1
}

# Sends SIGINT to PID, waits for it and leaves its exit code in $rc and the
# seconds it took to end in $took.
interrupt() {
  local pid=$1 start
  start=$(date +%s%N)
  kill -INT "$pid"
  set +e
  wait "$pid"
  rc=$?
  set -e
  took=$(( ($(date +%s%N) - start) / 1000000000 ))
}

# The one line on stderr, its frame count checked against the frames that
# reached OUT (FRAME_BYTES each).
check_interrupted() {
  local err=$1 out=$2 frame_bytes=$3 line n bytes
  [[ $rc -eq 130 ]] || failed "exit code $rc, expected 130 ($(cat "$err"))"
  [[ $(wc -l < "$err") -eq 1 ]] || failed "stderr is not one line: $(cat "$err")"
  line=$(cat "$err")
  if [[ ! $line =~ ^qvf-host:\ interrupted\ after\ ([0-9]+)\ frames?$ ]]; then
    failed "stderr says \"$line\""
    return
  fi
  n=${BASH_REMATCH[1]}
  bytes=$(stat -c %s "$out")
  (( n > 0 )) || failed "no frame before the interruption"
  (( bytes == n * frame_bytes )) || failed "$bytes bytes of output for $n frames of $frame_bytes bytes"
  frames=$n
}

# Common mode off, no channel records yet: Done writes a record for the
# channel shown (5), so the saved file shows that Done came.
settings() { printf '[SETTINGS]\r\nCommon=0\r\n' > Plugins/QVF_Inverse.ini; }
saved_channel() { grep -q $'^\\[5\\]\r$' Plugins/QVF_Inverse.ini; }

# The built-in picture (WIDTHxHEIGHT RGB24) to out.raw, interrupted once
# FRAMES frames came; with --settings frames run on a second thread.
interrupt_built_in() {
  local width=$1 height=$2 frames=$3
  shift 3
  settings
  rm -f out.raw
  wine qvf-host.exe run QVF_Inverse.dll --format rgb24 --size "${width}x$height" --channel 5:Five --out out.raw \
    "$@" 2> err.txt &
  pids+=($!)
  wait_for_size out.raw $((width * height * 3 * frames)) || failed "no frames came"
  interrupt "${pids[-1]}"
  check_interrupted err.txt out.raw $((width * height * 3))
  saved_channel || failed "the settings were not saved: $(cat Plugins/QVF_Inverse.ini)"
  [[ $status -eq 0 ]] && echo "ok $what: interrupted after $frames frames, settings saved"
}

what="file to file"
interrupt_built_in 320 180 5 --frames 1000000
what="settings window"
interrupt_built_in 64 36 10 --settings --fps 100

# Runs the command (qvf-host reading - and writing -) between two named pipes:
# the function named first writes the input, a reader collects out.raw.
start_piped() {
  local producer_fn=$1
  shift
  rm -f in.fifo out.fifo out.raw
  mkfifo in.fifo out.fifo
  "$producer_fn" > in.fifo &
  producer=$!
  pids+=($producer)
  cat out.fifo > out.raw &
  consumer=$!
  "$@" < in.fifo > out.fifo 2> err.txt &
  pids+=($!)
}

# Interrupts the host started by start_piped once WAIT_BYTES came out.
interrupt_piped() {
  wait_for_size out.raw "$1" || failed "no frames came"
  interrupt "${pids[-1]}"
  wait "$consumer" || true
  kill "$producer" 2>/dev/null || true
}

# The producers end in exec, so that killing the background job ends them.
test_source() {
  exec ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=176x144:rate=25 -pix_fmt yuyv422 \
    -f rawvideo - 2>/dev/null
}
# Three frames, then an open pipe that says nothing more.
three_frames_then_silence() {
  head -c $((16 * 4 * 3 * 3)) /dev/urandom
  exec sleep 120
}

what="pipe to pipe"
settings
start_piped test_source wine qvf-host.exe run QVF_Inverse.dll --format yuy2 --size 176x144 --in - --out - \
  --channel 5:Five
interrupt_piped $((176 * 144 * 2 * 5))
check_interrupted err.txt out.raw $((176 * 144 * 2))
saved_channel || failed "the settings were not saved"
[[ $status -eq 0 ]] && echo "ok $what: interrupted after $frames frames, settings saved"

# The read of the stalled pipe cannot be cancelled, so the run ends from the
# interruption's own thread after a few seconds, still with Done.
what="stalled pipe"
rm -f calls.log
start_piped three_frames_then_silence env QVF_FAKE_LOG=calls.log wine qvf-host.exe run "$fake" --format rgb24 \
  --size 16x4 --in - --out -
interrupt_piped $((16 * 4 * 3 * 3))
check_interrupted err.txt out.raw $((16 * 4 * 3))
(( took < 30 )) || failed "took $took s to end"
[[ $(tail -1 calls.log) == "Done frames=3 "* ]] || failed "the plug-in's last call was $(tail -1 calls.log)"
[[ $status -eq 0 ]] && echo "ok $what: interrupted after $frames frames in $took s, Done called"

# No display: refused before Init, with the reason.
for display in unset :9876; do
  what="settings without display ($display)"
  rm -f calls.log
  set +e
  if [[ $display == unset ]]; then
    env -u DISPLAY QVF_FAKE_LOG=calls.log wine qvf-host.exe run "$fake" --format rgb24 --size 64x36 --settings 2> err.txt
  else
    DISPLAY=$display QVF_FAKE_LOG=calls.log wine qvf-host.exe run "$fake" --format rgb24 --size 64x36 --settings 2> err.txt
  fi
  rc=$?
  set -e
  [[ $rc -eq 2 ]] || failed "exit code $rc, expected 2"
  grep -q '^qvf-host: --settings needs a display: .*under wine, DISPLAY must name a running X server' err.txt ||
    failed "stderr says $(cat err.txt)"
  [[ ! -e calls.log ]] || failed "the plug-in was started: $(cat calls.log)"
  [[ $status -eq 0 ]] && echo "ok $what"
done

cd /
[[ $status -eq 0 ]] && rm -rf "$work"
exit $status
