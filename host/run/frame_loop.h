// The per-frame work of qvf-host run: read or draw a frame, snapshot it,
// Process it on the channel the schedule names, write it, show it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/common/exit_codes.h"
#include "host/common/plugin_session.h"
#include "host/run/frame_io.h"
#include "host/run/preview_window.h"
#include "host/run/run_options.h"

namespace qvf::host {

// Writes "trace: <line>" to stderr while the run traces its calls.
void trace(const std::string& line);
void setTracing(bool on);

// "frame 120/300  57.3 fps  ETA 0:03" on a console's stderr, at most four
// times a second; nothing when stderr is a pipe or a file.
class Progress {
 public:
  explicit Progress(int64_t total);
  void update(int64_t done, bool force = false);
  void finish(int64_t done);

 private:
  int64_t total_;
  bool enabled_ = false;
  bool shown_ = false;
  double lastShown_ = -1;
  LARGE_INTEGER frequency_{};
  LARGE_INTEGER start_{};
};

struct LoopResult {
  int64_t frames = 0;
  int exitCode = kExitOk;
  std::string error;
  bool interrupted = false;  // stopped by Ctrl-C (or its like) at a frame boundary
};

// The per-frame work, on whichever thread delivers the frames.
class FrameLoop {
 public:
  FrameLoop(RunOptions& options, PluginSession& plugin, std::vector<ScheduleEntry> schedule)
      : options_(options), plugin_(plugin), schedule_(std::move(schedule)) {}

  void setInput(FrameInput* input) { input_ = input; }
  void setOutput(FrameOutput* output) { output_ = output; }
  void setPreview(PreviewWindow* preview) { preview_ = preview; }
  void setLimit(int64_t limit) { limit_ = limit; }
  void setPace(double fps) { fps_ = fps; }

  // Stops Process for good (after the frame in progress): Done may follow.
  void close() {
    std::lock_guard<std::mutex> lock(processGate_);
    closed_ = true;
  }

  LoopResult run(Progress* progress);
  // The ids of the channels the frames named, in order (after run()).
  std::vector<int64_t> shownChannelIds() const;
  // Frames processed and written so far (any thread).
  int64_t framesDone() const { return framesDone_.load(); }

 private:
  // After one step of a frame: on to the next step, or the run ends with
  // the result as it stands.
  enum class Step { kNext, kEnd };

  Step readFrame(int64_t index, std::vector<uint8_t>& pixels, LoopResult* result);
  Step snapshot(int64_t index, const std::vector<uint8_t>& pixels, bool after, LoopResult* result);
  Step processFrame(int64_t index, std::vector<uint8_t>& pixels);
  Step writeFrame(int64_t index, const std::vector<uint8_t>& pixels, LoopResult* result);
  ChannelRecord* channelFor(int64_t frame);
  bool stopRequested() const { return preview_ != nullptr && preview_->closeRequested(); }
  void pace(int64_t frame);

  RunOptions& options_;
  PluginSession& plugin_;
  std::vector<ScheduleEntry> schedule_;
  size_t nextEntry_ = 0;
  std::deque<ChannelRecord> channels_;  // alive until the plug-in is unloaded
  const ChannelRecord* lastChannel_ = nullptr;
  bool warnedResult_ = false;
  FrameInput* input_ = nullptr;
  FrameOutput* output_ = nullptr;
  PreviewWindow* preview_ = nullptr;
  int64_t limit_ = -1;
  double fps_ = 0;
  std::mutex processGate_;
  bool closed_ = false;
  std::atomic<int64_t> framesDone_{0};
  LARGE_INTEGER paceStart_{};
};

}  // namespace qvf::host
