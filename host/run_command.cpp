// qvf-host run: drives a plug-in over a clip as a host does - Init,
// SetFormat, Process for every frame, Done - with the channel the schedule
// names for each frame.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "host/commands.h"
#include "host/console.h"
#include "host/crash_report.h"
#include "host/frame_io.h"
#include "host/interrupt.h"
#include "host/plugin_module.h"
#include "host/preview_window.h"
#include "host/test_pattern.h"
#include "host/text.h"

namespace qvf::host {
namespace {

constexpr int64_t kBuiltInFrames = 100;
constexpr double kSettingsWindowFps = 25;
constexpr DWORD kStopGraceMs = 5000;
// How long an interruption waits for the frames to reach a frame boundary
// before it ends a run whose frame source is stuck.
constexpr DWORD kInterruptGraceMs = 3000;

// What the plug-in's ChannelExistsFn answers; set before Init.
const ExistsRule* gExistsRule = nullptr;
bool gTrace = false;

void trace(const std::string& line) {
  if (gTrace) writeErr("trace: " + line + "\n");
}

// The host's ChannelExistsFn (called by the plug-in while it saves).
QVF_BOUNDARY int32_t QVF_CDECL channelExists(int64_t id) {
  bool exists = gExistsRule != nullptr && gExistsRule->exists(id);
  trace(format("ChannelExists %lld -> %d", static_cast<long long>(id), exists ? 1 : 0));
  return exists ? 1 : 0;
}

// A ChannelInfo as the host hands it over: the id, four host bytes and the
// name stored inline. It stays alive until the plug-in is unloaded.
class ChannelRecord {
 public:
  explicit ChannelRecord(const ShownChannel& shown) : shown_(shown), bytes_(kChannelNameOffset + shown.name.size() + 1, 0) {
    std::memcpy(bytes_.data(), &shown.id, sizeof(shown.id));
    std::memcpy(bytes_.data() + kChannelNameOffset, shown.name.c_str(), shown.name.size() + 1);
  }
  ChannelInfo* info() { return reinterpret_cast<ChannelInfo*>(bytes_.data()); }
  const ShownChannel& shown() const { return shown_; }

 private:
  ShownChannel shown_;
  std::vector<uint8_t> bytes_;
};

// "frame 120/300  57.3 fps  ETA 0:03" on a console's stderr, at most four
// times a second; nothing when stderr is a pipe or a file.
class Progress {
 public:
  explicit Progress(int64_t total) : total_(total) {
    enabled_ = isConsole(GetStdHandle(STD_ERROR_HANDLE));
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&start_);
  }

  void update(int64_t done, bool force = false) {
    if (!enabled_) return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    double elapsed = static_cast<double>(now.QuadPart - start_.QuadPart) / static_cast<double>(frequency_.QuadPart);
    if (!force && elapsed - lastShown_ < 0.25) return;
    lastShown_ = elapsed;
    double fps = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
    std::string line = total_ >= 0 ? format("\rframe %lld/%lld  %.1f fps", static_cast<long long>(done),
                                            static_cast<long long>(total_), fps)
                                   : format("\rframe %lld  %.1f fps", static_cast<long long>(done), fps);
    if (total_ >= 0 && fps > 0) {
      long long eta = static_cast<long long>(static_cast<double>(total_ - done) / fps + 0.5);
      line += format("  ETA %lld:%02lld", eta / 60, eta % 60);
    }
    line += "    ";
    writeErr(line);
    shown_ = true;
  }

  void finish(int64_t done) {
    if (!enabled_) return;
    update(done, true);
    if (shown_) writeErr("\n");
  }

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
  FrameLoop(RunOptions& options, const PluginModule& plugin, std::vector<ScheduleEntry> schedule)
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
  // Frames processed and written so far (any thread).
  int64_t framesDone() const { return framesDone_.load(); }

 private:
  ChannelRecord* channelFor(int64_t frame);
  bool stopRequested() const { return preview_ != nullptr && preview_->closeRequested(); }
  void pace(int64_t frame);

  RunOptions& options_;
  const PluginModule& plugin_;
  std::vector<ScheduleEntry> schedule_;
  size_t nextEntry_ = 0;
  std::deque<ChannelRecord> channels_;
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

ChannelRecord* FrameLoop::channelFor(int64_t frame) {
  if (channels_.empty() && (schedule_.empty() || schedule_.front().frame > frame)) {
    channels_.emplace_back(options_.channel);
  }
  while (nextEntry_ < schedule_.size() && schedule_[nextEntry_].frame <= frame) {
    channels_.emplace_back(schedule_[nextEntry_++].channel);
  }
  return &channels_.back();
}

void FrameLoop::pace(int64_t frame) {
  if (fps_ <= 0) return;
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  if (frame == 0) paceStart_ = now;
  double due = static_cast<double>(frame) / fps_;
  double elapsed = static_cast<double>(now.QuadPart - paceStart_.QuadPart) / static_cast<double>(frequency.QuadPart);
  if (due > elapsed) Sleep(static_cast<DWORD>((due - elapsed) * 1000));
}

LoopResult FrameLoop::run(Progress* progress) {
  LoopResult result;
  const FrameGeometry& geometry = options_.geometry;
  std::vector<uint8_t> pixels(geometry.frameBytes());
  const ChannelRecord* lastChannel = nullptr;
  bool warnedResult = false;

  for (int64_t index = 0; limit_ < 0 || index < limit_; ++index) {
    if (interruptRequested()) {
      result.interrupted = true;
      break;
    }
    if (stopRequested()) break;
    pace(index);

    // The frame: from the input or drawn.
    if (input_ != nullptr) {
      size_t got = 0;
      std::string error;
      FrameInput::Status status = input_->read(pixels.data(), pixels.size(), &got, &error);
      if (status == FrameInput::Status::kEnd) break;
      if (status == FrameInput::Status::kError) {
        // A read cut short by an interruption or a closed window.
        if (interruptRequested()) {
          result.interrupted = true;
          break;
        }
        if (stopRequested()) break;
        result.exitCode = kExitRunFailed;
        result.error = error;
        break;
      }
      if (status == FrameInput::Status::kPartial) {
        result.exitCode = kExitRunFailed;
        result.error = format("%s ends with a partial frame: %zu of %zu bytes after %lld whole frames "
                              "(its length is not a whole number of %dx%d %s frames); the partial frame was "
                              "not processed",
                              input_->name().c_str(), got, pixels.size(), static_cast<long long>(index),
                              geometry.width, geometry.height, formatName(geometry.format));
        break;
      }
    } else {
      renderTestFrame(geometry, index, pixels.data());
    }

    ChannelRecord* channel = channelFor(index);
    for (SnapshotRequest& snapshot : options_.snapshots) {
      if (snapshot.frame == index && !writeFramePng(snapshot.beforePath(), geometry, pixels.data(), &result.error)) {
        result.exitCode = kExitRunFailed;
        return result;
      }
    }

    FrameInfo frame{};
    frame.pixels = pixels.data();
    frame.channel = channel->info();
    int32_t processed = 0;
    {
      std::lock_guard<std::mutex> lock(processGate_);
      if (closed_) break;
      PluginCall call("Process", index);
      processed = plugin_.descriptor().process(&frame);
    }
    if (channel != lastChannel) {
      trace(format("Process frame %lld on channel %lld \"%s\" -> %ld", static_cast<long long>(index),
                   static_cast<long long>(channel->shown().id), cp1251ToUtf8(channel->shown().name).c_str(),
                   static_cast<long>(processed)));
      lastChannel = channel;
    }
    if (processed != 1 && !warnedResult) {
      writeErr(format("qvf-host: warning: Process returned %ld for frame %lld (expected 1)\n",
                      static_cast<long>(processed), static_cast<long long>(index)));
      warnedResult = true;
    }

    for (SnapshotRequest& snapshot : options_.snapshots) {
      if (snapshot.frame != index) continue;
      if (!writeFramePng(snapshot.afterPath(), geometry, pixels.data(), &result.error)) {
        result.exitCode = kExitRunFailed;
        return result;
      }
      snapshot.done = true;
    }
    if (output_ != nullptr && !output_->write(pixels.data(), pixels.size(), &result.error)) {
      // Ctrl-C in a terminal interrupts the reader of a pipe as well.
      if (interruptRequested()) {
        result.interrupted = true;
        result.error.clear();
        return result;
      }
      result.exitCode = kExitRunFailed;
      result.error += format(" (after %lld frames)", static_cast<long long>(index));
      return result;
    }
    if (preview_ != nullptr) preview_->showFrame(pixels.data());
    result.frames = index + 1;
    framesDone_ = result.frames;
    progress->update(result.frames);
  }
  return result;
}

struct FrameThreadArgs {
  FrameLoop* loop;
  Progress* progress;
  LoopResult result;
};

DWORD WINAPI frameThread(void* parameter) {
  auto* args = static_cast<FrameThreadArgs*>(parameter);
  args->result = args->loop->run(args->progress);
  return 0;
}

// True when the folder that will hold `path` exists.
bool parentFolderExists(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return true;
  std::string folder = path.substr(0, slash + 1);
  DWORD attributes = GetFileAttributesW(widen(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// True when `path` names an existing file that is the same as `handle`.
bool isSameFileAs(HANDLE handle, const std::string& path) {
  HANDLE other = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  bool same = sameFile(handle, other);
  CloseHandle(other);
  return same;
}

std::string interruptedText(int64_t frames) {
  return format("interrupted after %lld frame%s", static_cast<long long>(frames), frames == 1 ? "" : "s");
}

// Done comes exactly once: from the main thread when the frames stop, or
// from an interruption's thread when they are stuck in a read.
class RunEnd {
 public:
  RunEnd(const PluginDescriptor& entry, FrameLoop& loop) : entry_(entry), loop_(loop) {}

  FrameLoop& loop() { return loop_; }

  // Stops Process for good and calls Done; false when another thread did.
  bool callDone() {
    if (claimed_.exchange(true)) return false;
    loop_.close();
    PluginCall call("Done");
    entry_.done(nullptr);
    return true;
  }

 private:
  const PluginDescriptor& entry_;
  FrameLoop& loop_;
  std::atomic<bool> claimed_{false};
};

// The frames did not reach a frame boundary in time after an interruption
// (a read from a pipe nobody writes to cannot be cancelled under wine): Done
// from here, and the process ends without waiting for the read.
void endStuckRun(void* context) {
  auto* end = static_cast<RunEnd*>(context);
  if (!end->callDone()) return;
  int64_t frames = end->loop().framesDone();
  trace(format("Done after %lld frames", static_cast<long long>(frames)));
  fail(kExitInterrupted, interruptedText(frames));
  ExitProcess(kExitInterrupted);
}

}  // namespace

int runCommand(const RunOptions& given) {
  RunOptions options = given;
  gTrace = options.trace;
  gExistsRule = &options.exists;
  const FrameGeometry& geometry = options.geometry;

  // Everything that can be checked is checked before the plug-in starts.
  std::vector<ScheduleEntry> schedule;
  std::string error;
  if (!options.schedulePath.empty()) {
    std::string text;
    if (!readWholeFile(options.schedulePath, &text, &error) || !parseSchedule(text, &schedule, &error)) {
      return fail(kExitBadUse, "--schedule " + error);
    }
  }
  FrameInput input;
  if (!options.inPath.empty() && !input.open(options.inPath, &error)) return fail(kExitBadUse, "--in " + error);
  if (!options.inPath.empty() && !options.outPath.empty() && options.outPath != "-" &&
      isSameFileAs(input.handle(), options.outPath)) {
    return fail(kExitBadUse, "--in and --out name the same file");
  }
  for (const SnapshotRequest& snapshot : options.snapshots) {
    if (!parentFolderExists(snapshot.beforePath())) {
      return fail(kExitBadUse, format("--snapshot %s: its folder does not exist", snapshot.beforePath().c_str()));
    }
  }
  PluginModule plugin;
  if (!plugin.load(options.pluginPath, &error)) return fail(kExitBadUse, error);
  const PluginDescriptor& entry = plugin.descriptor();
  PreviewWindow preview;
  const std::string title = "qvf-host: " + plugin.fileName() + " (S: plug-in settings)";
  if (options.settingsWindow && !preview.create(geometry, title, &error)) {
    return fail(kExitBadUse, "--settings " + error);
  }
  // Opened last: a run refused above leaves an existing output file alone.
  FrameOutput output;
  if (!options.outPath.empty() && !output.open(options.outPath, &error)) return fail(kExitBadUse, "--out " + error);

  int64_t limit = options.frames;
  if (limit < 0 && options.inPath.empty()) limit = options.settingsWindow ? -1 : kBuiltInFrames;
  int64_t expected = limit;
  if (expected < 0 && input.fileSize() >= 0) expected = input.fileSize() / static_cast<int64_t>(geometry.frameBytes());

  FrameLoop loop(options, plugin, std::move(schedule));
  RunEnd end(entry, loop);
  InterruptWatch interrupts(kInterruptGraceMs);

  // Init and SetFormat.
  InitInfo initInfo{};
  initInfo.hostWord = 0;
  initInfo.channelExists = channelExists;
  {
    PluginCall call("Init");
    entry.init(&initInfo);
  }
  trace("Init");
  FormatInfo formatInfo{};
  formatInfo.width = geometry.width;
  formatInfo.height = geometry.height;
  formatInfo.pixelFormat = geometry.pluginFormat();
  int32_t accepted = 0;
  {
    PluginCall call("SetFormat");
    accepted = entry.setFormat(&formatInfo);
  }
  trace(format("SetFormat %dx%d format %ld -> %ld", geometry.width, geometry.height,
               static_cast<long>(formatInfo.pixelFormat), static_cast<long>(accepted)));

  if (!options.inPath.empty()) loop.setInput(&input);
  if (!options.outPath.empty()) loop.setOutput(&output);
  loop.setLimit(limit);
  loop.setPace(options.fps > 0 ? options.fps : (options.settingsWindow ? kSettingsWindowFps : 0));
  Progress progress(expected);
  LoopResult result;
  bool frameThreadStuck = false;
  HWND hostWindow = preview.handle();
  auto showSettings = [&] {
    PluginCall call("ShowSettings");
    entry.showSettings(&hostWindow);
    trace(format("ShowSettings host window 0x%lX",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hostWindow))));
  };

  if (accepted == 0) {
    result.exitCode = kExitBadUse;
    result.error = format("the plug-in refused %dx%d %s frames (SetFormat returned 0)", geometry.width,
                          geometry.height, formatName(geometry.format));
  } else if (!options.settingsWindow) {
    // Frames on this thread: when a read cannot be cut short, the
    // interruption's own thread ends the run.
    interrupts.onStuck(endStuckRun, &end);
    result = loop.run(&progress);
  } else {
    // The settings window on the host's window; frames on a second thread
    // while this one runs both windows. The user may reopen the settings
    // window from the host's window.
    showSettings();
    preview.onSettingsRequested(showSettings);
    interrupts.wakeWindow(hostWindow, WM_CLOSE);
    loop.setPreview(&preview);
    FrameThreadArgs args{&loop, &progress, {}};
    HANDLE thread = CreateThread(nullptr, 0, frameThread, &args, 0, nullptr);
    if (thread == nullptr) {
      result.exitCode = kExitRunFailed;
      result.error = format("cannot start the frame thread: %s", errorText(GetLastError()).c_str());
    } else {
      frameThreadStuck = !preview.runMessageLoop(thread, kStopGraceMs);
      loop.close();
      if (!frameThreadStuck) result = args.result;
      CloseHandle(thread);
    }
    if (frameThreadStuck) {
      result.frames = loop.framesDone();
      result.interrupted = interruptRequested();
      result.exitCode = kExitRunFailed;
      result.error = "the input did not end when the window was closed; stopped without waiting for it";
    }
  }
  progress.finish(result.frames);

  // An interruption may have ended the run from its own thread meanwhile.
  if (!end.callDone()) Sleep(INFINITE);
  trace(format("Done after %lld frames", static_cast<long long>(result.frames)));
  preview.destroy();
  output.close();
  if (result.interrupted) {
    result.exitCode = kExitInterrupted;
    result.error = interruptedText(result.frames);
  }
  if (frameThreadStuck) {
    // The frame thread is still blocked in a read; it must not outlive the
    // plug-in, so the process ends here.
    fail(result.exitCode, result.error);
    ExitProcess(static_cast<UINT>(result.exitCode));
  }
  plugin.unload();
  interrupts.finished();

  if (result.exitCode != kExitOk) return fail(result.exitCode, result.error);
  for (const SnapshotRequest& snapshot : options.snapshots) {
    if (!snapshot.done) {
      return fail(kExitRunFailed, format("--snapshot %lld: the clip has only %lld frames (counted from 0)",
                                         static_cast<long long>(snapshot.frame), static_cast<long long>(result.frames)));
    }
  }
  return kExitOk;
}

}  // namespace qvf::host
