// qvf-host bench: the speed of Process through the real DLL, set against an
// in-place memory pass over the same frame buffer, the two alternating frame
// by frame in the same run.
//
// The plug-in reads its switches from its settings file, which lives beside
// the host's executable ("Plugins\<module>.ini") and which Done rewrites. So
// that a bench neither depends on nor changes the user's settings, it runs
// in a private instance: a temporary folder holding copies of this program
// and of the DLL plus a settings file with the requested switches; the copy
// does the measuring and the folder is removed afterwards.
#include <windows.h>

#include <cstring>
#include <vector>

#include "host/commands.h"
#include "host/console.h"
#include "host/crash_report.h"
#include "host/plugin_module.h"
#include "host/private_instance.h"
#include "host/speed_compare.h"
#include "host/test_pattern.h"
#include "host/text.h"

namespace qvf::host {
namespace {

QVF_BOUNDARY int32_t QVF_CDECL everyChannelExists(int64_t) { return 1; }

std::string settingsText(const std::string& switches) {
  auto on = [&](char c) { return switches.find(c) != std::string::npos ? "1" : "0"; };
  return std::string("[SETTINGS]\r\nCommon=1\r\n[COMMON]\r\nHMirror=") + on('h') + "\r\nVMirror=" + on('v') +
         "\r\nInvColor=" + on('i') + "\r\n";
}

// Runs the measurement in a private instance and returns its exit code.
int benchInPrivateInstance(const BenchOptions& options) {
  if (settingsStoredPerUser()) {
    return fail(kExitBadUse,
                "bench: this machine keeps plug-in settings per user (HKLM\\SOFTWARE\\Quorvane StoreInUsersFolder), "
                "so a bench would use the user's own settings file; refusing");
  }
  if (GetFileAttributesW(widen(options.pluginPath).c_str()) == INVALID_FILE_ATTRIBUTES) {
    return fail(kExitBadUse, format("%s: %s", options.pluginPath.c_str(), errorText(GetLastError()).c_str()));
  }
  PrivateInstance instance;
  std::string error;
  if (!createPrivateInstance(L"qvf-bench", L"qvf-host.exe", options.pluginPath, &instance, &error)) {
    return fail(kExitRunFailed, "bench: " + error);
  }
  if (!CreateDirectoryW((instance.root + L"Plugins").c_str(), nullptr) ||
      !writeTextFile(instance.root + L"Plugins\\" + instance.dllBaseName + L".ini", settingsText(options.switches))) {
    DWORD code = GetLastError();
    removePrivateInstance(instance);
    return fail(kExitRunFailed, format("bench: cannot set up the private instance: %s", errorText(code).c_str()));
  }

  std::wstring commandLine = quoted(instance.hostCopy) + L" bench " + quoted(instance.dllCopy) + L" --format " +
                             widen(formatName(options.geometry.format)) +
                             widen(format(" --size %dx%d --seconds %g --private-instance", options.geometry.width,
                                          options.geometry.height, options.seconds));
  if (!options.switches.empty()) commandLine += L" --switches " + widen(options.switches);

  // The copy writes straight to this program's standard streams.
  ChildRun child = runChild(instance.hostCopy, commandLine, instance.root, GetStdHandle(STD_INPUT_HANDLE),
                            GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE), INFINITE);
  removePrivateInstance(instance);
  if (!child.started) {
    return fail(kExitRunFailed, format("bench: cannot start the private instance: %s", errorText(child.startError).c_str()));
  }
  return static_cast<int>(child.exitCode);
}

// The measurement itself, inside the private instance.
int benchHere(const BenchOptions& options) {
  PluginModule plugin;
  std::string error;
  if (!plugin.load(options.pluginPath, &error)) return fail(kExitBadUse, error);
  const PluginDescriptor& entry = plugin.descriptor();
  const FrameGeometry& geometry = options.geometry;

  InitInfo initInfo{};
  initInfo.channelExists = everyChannelExists;
  {
    PluginCall call("Init");
    entry.init(&initInfo);
  }
  FormatInfo formatInfo{};
  formatInfo.width = geometry.width;
  formatInfo.height = geometry.height;
  formatInfo.pixelFormat = geometry.pluginFormat();
  {
    PluginCall call("SetFormat");
    entry.setFormat(&formatInfo);
  }

  // ChannelInfo of channel 1, name "bench", stored inline.
  uint8_t channelBytes[32] = {1};
  std::memcpy(channelBytes + kChannelNameOffset, "bench", 6);
  std::vector<uint8_t> pixels(geometry.frameBytes());
  renderTestFrame(geometry, 0, pixels.data());
  std::vector<uint8_t> original = pixels;
  FrameInfo frame{};
  frame.pixels = pixels.data();
  frame.channel = reinterpret_cast<ChannelInfo*>(channelBytes);
  auto process = [&] { entry.process(&frame); };

  {
    PluginCall call("Process");
    process();
  }
  bool changed = pixels != original;
  if (options.switches.empty() == changed) {
    // A frame left as it was may also be one too small for the plug-in's work.
    writeErr(format("qvf-host: warning: with switches \"%s\" the plug-in %s; its settings file did not take effect "
                    "as written%s\n",
                    options.switches.c_str(), changed ? "changed the frame" : "left the frame unchanged",
                    changed ? "" : ", or the frame is smaller than the plug-in works on"));
  }

  SpeedComparison speed = compareWithMemoryPass(
      [](void* run) { (*static_cast<decltype(process)*>(run))(); }, &process, pixels.data(), pixels.size(),
      options.seconds);
  {
    PluginCall doneCall("Done");
    entry.done(nullptr);
  }
  const int32_t version = plugin.version();
  plugin.unload();

  const double bytes = static_cast<double>(geometry.frameBytes());
  double processFps = speed.processFps;
  double passFps = speed.passFps;
  double ratio = speed.ratio;
  std::string text;
  text += format("plug-in:     %s (interface version %ld)\n", plugin.fileName().c_str(), static_cast<long>(version));
  text += format("frames:      %s %dx%d, %zu bytes; switches %s; %d rounds of %lld frame pairs\n",
                 formatName(geometry.format), geometry.width, geometry.height, geometry.frameBytes(),
                 options.switches.empty() ? "none" : options.switches.c_str(), speed.rounds,
                 static_cast<long long>(speed.batch));
  text += format("Process:     %.1f frames/s, %.1f MB/s\n", processFps, processFps * bytes / 1e6);
  text += format("memory pass: %.1f frames/s, %.1f MB/s (in-place XOR over the same frame buffer, %s)\n", passFps,
                 passFps * bytes / 1e6, speed.passName);
  text += format("ratio:       %.2f (Process speed / memory pass speed, median of the rounds; rounds %.2f to %.2f)\n",
                 ratio, speed.lowestRound, speed.highestRound);
  if (options.switches.empty()) {
    text += "note:        no switch is on, so Process leaves the frame as it is: this times the untouched pass "
            "(the cost of a call), not a transform\n";
  }
  writeOut(text);
  return kExitOk;
}

}  // namespace

int benchCommand(const BenchOptions& options) {
  if (!options.inPrivateInstance) return benchInPrivateInstance(options);
  // Only the copy in a private instance measures in place: anywhere else the
  // plug-in would read and rewrite the settings beside this program.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self);
  folder.resize(folder.find_last_of(L'\\') == std::wstring::npos ? 0 : folder.find_last_of(L'\\'));
  if (folder.find(L"\\qvf-bench-") == std::wstring::npos) {
    return fail(kExitBadUse, "--private-instance is for the bench's own private copy of the host");
  }
  return benchHere(options);
}

}  // namespace qvf::host
