// qvf-host run: drives a plug-in over a clip as a host does - Init,
// SetFormat, Process for every frame, Done - with the channel the schedule
// names for each frame.
#include "host/run/run_command.h"

#include <windows.h>

#include <atomic>
#include <vector>

#include "host/common/console.h"
#include "host/common/crash_report.h"
#include "host/common/files.h"
#include "host/common/plugin_session.h"
#include "host/common/text.h"
#include "host/run/frame_io.h"
#include "host/run/frame_loop.h"
#include "host/run/interrupt.h"
#include "host/run/preview_window.h"
#include "host/run/run_options.h"
#include "host/run/settings_watch.h"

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

// The host's ChannelExistsFn (called by the plug-in while it saves).
QVF_BOUNDARY int32_t QVF_CDECL channelExists(int64_t id) {
  bool exists = gExistsRule != nullptr && gExistsRule->exists(id);
  trace(format("ChannelExists %lld -> %d", static_cast<long long>(id), exists ? 1 : 0));
  return exists ? 1 : 0;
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
  RunEnd(PluginSession& plugin, FrameLoop& loop) : plugin_(plugin), loop_(loop) {}

  FrameLoop& loop() { return loop_; }

  // Stops Process for good and calls Done; false when another thread did.
  bool callDone() {
    if (claimed_.exchange(true)) return false;
    loop_.close();
    plugin_.done();
    return true;
  }

 private:
  PluginSession& plugin_;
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
  printError(kExitInterrupted, interruptedText(frames));
  ExitProcess(kExitInterrupted);
}

// What a run works with, opened before the plug-in starts.
struct RunFiles {
  std::vector<ScheduleEntry> schedule;
  FrameInput input;
  FrameOutput output;
};

// Everything that can be checked before the plug-in is loaded: the
// schedule, the input, the snapshot folders. False with the reason.
bool checkBeforeLoad(const RunOptions& options, RunFiles* files, std::string* error) {
  if (!options.schedulePath.empty()) {
    std::string text;
    if (!readWholeFile(options.schedulePath, &text, error) || !parseSchedule(text, &files->schedule, error)) {
      *error = "--schedule " + *error;
      return false;
    }
  }
  if (!options.inPath.empty() && !files->input.open(options.inPath, error)) {
    *error = "--in " + *error;
    return false;
  }
  if (!options.inPath.empty() && !options.outPath.empty() && options.outPath != "-" &&
      isSameFileAs(files->input.handle(), options.outPath)) {
    *error = "--in and --out name the same file";
    return false;
  }
  for (const SnapshotRequest& snapshot : options.snapshots) {
    if (!parentFolderExists(snapshot.beforePath())) {
      *error = format("--snapshot %s: its folder does not exist", snapshot.beforePath().c_str());
      return false;
    }
  }
  return true;
}

// Init and SetFormat; the value SetFormat returned.
int32_t startPlugin(PluginSession& plugin, const FrameGeometry& geometry) {
  plugin.init(channelExists);
  trace("Init");
  int32_t accepted = plugin.setFormat(geometry);
  trace(format("SetFormat %dx%d format %ld -> %ld", geometry.width, geometry.height,
               static_cast<long>(geometry.pluginFormat()), static_cast<long>(accepted)));
  return accepted;
}

// The frames on a second thread while this one runs the preview and the
// plug-in's settings window. *stuck: the frame thread did not end.
LoopResult runWithSettingsWindow(PluginSession& plugin, FrameLoop& loop, PreviewWindow& preview,
                                 InterruptWatch& interrupts, Progress& progress, bool* stuck) {
  HWND hostWindow = preview.handle();
  auto showSettings = [&] {
    plugin.showSettings(hostWindow);
    trace(format("ShowSettings host window 0x%lX",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hostWindow))));
  };
  // The user may reopen the settings window from the host's window.
  showSettings();
  preview.onSettingsRequested(showSettings);
  interrupts.wakeWindow(hostWindow, WM_CLOSE);
  loop.setPreview(&preview);
  LoopResult result;
  FrameThreadArgs args{&loop, &progress, {}};
  HANDLE thread = CreateThread(nullptr, 0, frameThread, &args, 0, nullptr);
  if (thread == nullptr) {
    result.exitCode = kExitRunFailed;
    result.error = format("cannot start the frame thread: %s", errorText(GetLastError()).c_str());
    return result;
  }
  *stuck = !preview.runMessageLoop(thread, kStopGraceMs);
  loop.close();
  if (!*stuck) result = args.result;
  CloseHandle(thread);
  if (*stuck) {
    result.frames = loop.framesDone();
    result.interrupted = interruptRequested();
    result.exitCode = kExitRunFailed;
    result.error = "the input did not end when the window was closed; stopped without waiting for it";
  }
  return result;
}

// The exit code of a finished run (snapshots the clip never reached fail it).
int reportRun(const RunOptions& options, const LoopResult& result) {
  if (result.exitCode != kExitOk) return printError(result.exitCode, result.error);
  for (const SnapshotRequest& snapshot : options.snapshots) {
    if (!snapshot.done) {
      return printError(kExitRunFailed, format("--snapshot %lld: the clip has only %lld frames (counted from 0)",
                                         static_cast<long long>(snapshot.frame), static_cast<long long>(result.frames)));
    }
  }
  return kExitOk;
}

// The lines that tell what a run did when nothing else would: frames that
// went nowhere, windows that closed because the clip ended, and settings the
// plug-in could not save.
void sayWhatHappened(const RunOptions& options, const LoopResult& result, const FrameLoop& loop,
                     const SettingsWatch& settings, bool windowClosed) {
  bool ranToTheEnd = result.exitCode == kExitOk && !result.interrupted;
  for (const SnapshotRequest& snapshot : options.snapshots) ranToTheEnd = ranToTheEnd && snapshot.done;
  const std::string frames =
      format("%lld frame%s", static_cast<long long>(result.frames), result.frames == 1 ? "" : "s");
  if (ranToTheEnd && options.outPath.empty() && !options.settingsWindow) {
    printError(kExitOk, "no --out: the " + frames + " processed went nowhere (--out FILE or --out - keeps them)");
  }
  if (ranToTheEnd && options.settingsWindow && !windowClosed) {
    printError(kExitOk, "the clip ended after " + frames + "; the windows closed with it");
  }
  std::vector<int64_t> shown;
  for (int64_t id : loop.shownChannelIds()) {
    if (options.exists.exists(id)) shown.push_back(id);
  }
  const std::string unsaved = settings.after(shown);
  if (!unsaved.empty()) printError(kExitOk, unsaved);
}

int runPlugin(RunOptions& options) {
  setTracing(options.trace);
  gExistsRule = &options.exists;
  const FrameGeometry& geometry = options.geometry;

  RunFiles files;
  std::string error;
  if (!checkBeforeLoad(options, &files, &error)) return printError(kExitBadUse, error);
  PluginSession plugin(options.channel);
  if (!plugin.load(options.pluginPath, &error)) return printError(kExitBadUse, error);
  PreviewWindow preview;
  const std::string title = "qvf-host: " + plugin.module().fileName() + " (S: plug-in settings)";
  if (options.settingsWindow && !preview.create(geometry, title, &error)) {
    return printError(kExitBadUse, "--settings " + error);
  }
  // Opened last: a run refused above leaves an existing output file alone.
  if (!options.outPath.empty() && !files.output.open(options.outPath, &error)) {
    return printError(kExitBadUse, "--out " + error);
  }

  int64_t limit = options.frames;
  if (limit < 0 && options.inPath.empty()) limit = options.settingsWindow ? -1 : kBuiltInFrames;
  int64_t expected = limit;
  if (expected < 0 && files.input.fileSize() >= 0) {
    expected = files.input.fileSize() / static_cast<int64_t>(geometry.frameBytes());
  }

  FrameLoop loop(options, plugin, std::move(files.schedule));
  RunEnd end(plugin, loop);
  InterruptWatch interrupts(kInterruptGraceMs);
  SettingsWatch settings(options.pluginPath, options.instance);
  settings.before();
  const int32_t accepted = startPlugin(plugin, geometry);

  if (!options.inPath.empty()) loop.setInput(&files.input);
  if (!options.outPath.empty()) loop.setOutput(&files.output);
  loop.setLimit(limit);
  loop.setPace(options.fps > 0 ? options.fps : (options.settingsWindow ? kSettingsWindowFps : 0));
  Progress progress(expected);
  LoopResult result;
  bool frameThreadStuck = false;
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
    result = runWithSettingsWindow(plugin, loop, preview, interrupts, progress, &frameThreadStuck);
  }
  progress.finish(result.frames);
  const bool windowClosed = preview.closeRequested();

  // An interruption may have ended the run from its own thread meanwhile.
  if (!end.callDone()) Sleep(INFINITE);
  trace(format("Done after %lld frames", static_cast<long long>(result.frames)));
  preview.destroy();
  files.output.close();
  if (result.interrupted) {
    result.exitCode = kExitInterrupted;
    result.error = interruptedText(result.frames);
  }
  if (frameThreadStuck) {
    // The frame thread is still blocked in a read; it must not outlive the
    // plug-in, so the process ends here.
    printError(result.exitCode, result.error);
    ExitProcess(static_cast<UINT>(result.exitCode));
  }
  plugin.unload();
  interrupts.finished();
  sayWhatHappened(options, result, loop, settings, windowClosed);
  return reportRun(options, result);
}

}  // namespace

int runCommand(const std::vector<std::string>& args) {
  RunOptions options;
  std::string error;
  if (!parseRunOptions(args, &options, &error)) return printError(kExitBadUse, error);
  return runPlugin(options);
}

}  // namespace qvf::host
