/*
 * Carries each frame through a fixed chain of steps (read or draw, snapshot before, Process,
 * snapshot after, write), and any step that returns kEnd stops the run with the LoopResult as it
 * stands. run() reuses one pixel buffer for every frame, so each step works in place and the later
 * steps see what Process changed. channelFor moves through the schedule as frame indices grow, so
 * frames must be asked for in increasing order. processGate_ serializes Process with close(), so
 * after close() returns no new Process call begins.
 */
#include "host/run/frame_loop.h"

#include "host/common/console.h"
#include "host/common/test_pattern.h"
#include "host/common/text.h"
#include "host/run/interrupt.h"
#include "host/run/snapshot.h"

namespace qvf::host {
namespace {

bool gTrace = false;

}  // namespace

void setTracing(bool on) { gTrace = on; }

void trace(const std::string& line) {
  if (gTrace) writeErr("trace: " + line + "\n");
}

Progress::Progress(int64_t total) : total_(total) {
  enabled_ = isConsole(GetStdHandle(STD_ERROR_HANDLE));
  QueryPerformanceFrequency(&frequency_);
  QueryPerformanceCounter(&start_);
}

void Progress::update(int64_t done, bool force) {
  if (!enabled_) return;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  double elapsed = static_cast<double>(now.QuadPart - start_.QuadPart) / static_cast<double>(frequency_.QuadPart);
  // Updates that are not forced and come within 0.25 s of the last one shown are dropped.
  // lastShown_ starts at -1, so the first update is always shown.
  if (!force && elapsed - lastShown_ < 0.25) return;
  lastShown_ = elapsed;
  double fps = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  // The leading \r returns to the start of the line, so each update overwrites the previous one.
  // The padding added below hides the tail of a longer earlier line.
  std::string line = total_ >= 0 ? format("\rframe %lld/%lld  %.1f fps", static_cast<long long>(done),
                                          static_cast<long long>(total_), fps)
                                 : format("\rframe %lld  %.1f fps", static_cast<long long>(done), fps);
  if (total_ >= 0 && fps > 0) {
    // Remaining frames divided by fps, rounded to seconds. For example, a total of 300 with 120
    // done at 60 fps gives 3.0, shown as "ETA 0:03".
    long long eta = static_cast<long long>(static_cast<double>(total_ - done) / fps + 0.5);
    line += format("  ETA %lld:%02lld", eta / 60, eta % 60);
  }
  line += "    ";
  writeErr(line);
  shown_ = true;
}

void Progress::finish(int64_t done) {
  if (!enabled_) return;
  update(done, true);
  // The newline is written only if a line was shown, leaving the cursor below the final count.
  if (shown_) writeErr("\n");
}

ChannelRecord* FrameLoop::channelFor(int64_t frame) {
  // The default channel is used only until the first schedule entry is due. With entries at frames
  // 10 and 50, frames 0 to 9 use the default channel. If the first entry is at frame 0, no default
  // record is made.
  if (channels_.empty() && (schedule_.empty() || schedule_.front().frame > frame)) {
    channels_.emplace_back(options_.channel);
  }
  // Pushes every entry due by this frame. Several entries on the same frame each add a record, and
  // the last one added applies.
  while (nextEntry_ < schedule_.size() && schedule_[nextEntry_].frame <= frame) {
    channels_.emplace_back(schedule_[nextEntry_++].channel);
  }
  // A deque keeps earlier records at stable addresses, so the lastChannel_ comparison and the
  // plug-in's references stay valid.
  return &channels_.back();
}

std::vector<int64_t> FrameLoop::shownChannelIds() const {
  std::vector<int64_t> ids;
  for (const ChannelRecord& channel : channels_) ids.push_back(channel.shown().id);
  return ids;
}

void FrameLoop::pace(int64_t frame) {
  if (fps_ <= 0) return;
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  // Frame 0 sets the reference clock, so pacing is measured from the first frame.
  if (frame == 0) paceStart_ = now;
  // Frame n is due n/fps seconds after frame 0. At 25 fps, frame 50 is due at 2.0 s; if 1.8 s have
  // passed, the loop sleeps 200 ms. A late frame does not sleep.
  double due = static_cast<double>(frame) / fps_;
  double elapsed = static_cast<double>(now.QuadPart - paceStart_.QuadPart) / static_cast<double>(frequency.QuadPart);
  if (due > elapsed) Sleep(static_cast<DWORD>((due - elapsed) * 1000));
}

FrameLoop::Step FrameLoop::readFrame(int64_t index, std::vector<uint8_t>& pixels, LoopResult* result) {
  if (input_ == nullptr) {
    // With no input, the loop draws a test pattern per index, and only the limit or a stop ends
    // the run.
    renderTestFrame(options_.geometry, index, pixels.data());
    return Step::kNext;
  }
  size_t got = 0;
  std::string error;
  FrameInput::Status status = input_->read(pixels.data(), pixels.size(), &got, &error);
  // A clean end leaves exitCode at kExitOk.
  if (status == FrameInput::Status::kEnd) return Step::kEnd;
  if (status == FrameInput::Status::kError) {
    // A read cut short by an interruption or a closed window.
    if (interruptRequested()) {
      result->interrupted = true;
      return Step::kEnd;
    }
    if (stopRequested()) return Step::kEnd;
    result->exitCode = kExitRunFailed;
    result->error = error;
    return Step::kEnd;
  }
  if (status == FrameInput::Status::kPartial) {
    const FrameGeometry& geometry = options_.geometry;
    result->exitCode = kExitRunFailed;
    // `index` equals the number of whole frames already read.
    result->error = format("%s ends with a partial frame: %zu of %zu bytes after %lld whole frames "
                           "(its length is not a whole number of %dx%d %s frames); the partial frame was "
                           "not processed",
                           input_->name().c_str(), got, pixels.size(), static_cast<long long>(index),
                           geometry.width, geometry.height, formatName(geometry.format));
    return Step::kEnd;
  }
  return Step::kNext;
}

FrameLoop::Step FrameLoop::snapshot(int64_t index, const std::vector<uint8_t>& pixels, bool after,
                                    LoopResult* result) {
  // Only the after pass marks a request done, so a request counts as done only once both images
  // are written.
  for (SnapshotRequest& request : options_.snapshots) {
    if (request.frame != index) continue;
    const std::string path = after ? request.afterPath() : request.beforePath();
    if (!writeFramePng(path, options_.geometry, pixels.data(), &result->error)) {
      result->exitCode = kExitRunFailed;
      return Step::kEnd;
    }
    if (after) request.done = true;
  }
  return Step::kNext;
}

FrameLoop::Step FrameLoop::processFrame(int64_t index, std::vector<uint8_t>& pixels) {
  ChannelRecord* channel = channelFor(index);
  int32_t processed = 0;
  {
    std::lock_guard<std::mutex> lock(processGate_);
    // closed_ is checked under the same lock that close() takes. A frame arriving after close()
    // returns kEnd without calling Process, and a Process call already running finishes before
    // close() returns.
    if (closed_) return Step::kEnd;
    processed = plugin_.process(pixels.data(), channel->info(), index);
  }
  // Traces only when the channel record changes, so a long run prints one line per switch.
  if (channel != lastChannel_) {
    trace(format("Process frame %lld on channel %lld \"%s\" -> %ld", static_cast<long long>(index),
                 static_cast<long long>(channel->shown().id), cp1251ToUtf8(channel->shown().name).c_str(),
                 static_cast<long>(processed)));
    lastChannel_ = channel;
  }
  if (processed != 1 && !warnedResult_) {
    writeErr(format("qvf-host: warning: Process returned %ld for frame %lld (expected 1)\n",
                    static_cast<long>(processed), static_cast<long long>(index)));
    warnedResult_ = true;
  }
  return Step::kNext;
}

FrameLoop::Step FrameLoop::writeFrame(int64_t index, const std::vector<uint8_t>& pixels, LoopResult* result) {
  // With no output, frames are discarded and the step succeeds.
  if (output_ == nullptr || output_->write(pixels.data(), pixels.size(), &result->error)) return Step::kNext;
  // Ctrl-C in a terminal interrupts the reader of a pipe as well.
  if (interruptRequested()) {
    result->interrupted = true;
    result->error.clear();
    return Step::kEnd;
  }
  result->exitCode = kExitRunFailed;
  result->error += format(" (after %lld frames)", static_cast<long long>(index));
  return Step::kEnd;
}

LoopResult FrameLoop::run(Progress* progress) {
  LoopResult result;
  std::vector<uint8_t> pixels(options_.geometry.frameBytes());
  // A limit_ of -1 means no limit.
  for (int64_t index = 0; limit_ < 0 || index < limit_; ++index) {
    // An interruption or a window close is noticed only between frames.
    if (interruptRequested()) {
      result.interrupted = true;
      break;
    }
    if (stopRequested()) break;
    pace(index);
    Step step = readFrame(index, pixels, &result);
    if (step == Step::kNext) step = snapshot(index, pixels, false, &result);
    if (step == Step::kNext) step = processFrame(index, pixels);
    if (step == Step::kNext) step = snapshot(index, pixels, true, &result);
    if (step == Step::kNext) step = writeFrame(index, pixels, &result);
    if (step != Step::kNext) break;
    if (preview_ != nullptr) preview_->showFrame(pixels.data());
    // Counts only frames that passed every step. framesDone_ lets other threads read the count.
    result.frames = index + 1;
    framesDone_ = result.frames;
    progress->update(result.frames);
  }
  return result;
}

}  // namespace qvf::host
