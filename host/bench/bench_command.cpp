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
#include "host/bench/bench_command.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "harness/memory_pass.h"
#include "harness/switch_settings.h"
#include "harness/vector_sets.h"
#include "host/bench/bench_options.h"
#include "host/common/console.h"
#include "host/common/debug_output.h"
#include "host/common/exit_codes.h"
#include "host/common/files.h"
#include "host/common/plugin_session.h"
#include "host/common/private_instance.h"
#include "host/common/speed_compare.h"
#include "host/common/test_pattern.h"
#include "host/common/text.h"

namespace qvf::host {
namespace {

// The folder of a bench's private copy of the host starts with this.
constexpr wchar_t kInstancePrefix[] = L"qvf-bench";

// The vector sets this CPU runs, "sse2, ssse3" or "none".
std::string setsThisCpuRuns() {
  std::string names;
  for (const harness::VectorSet& set : harness::kVectorSets) {
    if (harness::cpuRunsVectorSet(set)) names += (names.empty() ? "" : ", ") + std::string(set.name);
  }
  return names.empty() ? "none" : names;
}

// Leaves the plug-in `set` as its widest vector set: the variable of the
// next wider set is 1 and no other one is set. The plug-in reads them from
// this process's environment when it is loaded, so this comes first.
void chooseVectorSet(const harness::VectorSet& set) {
  for (const harness::VectorSet& each : harness::kVectorSets) {
    SetEnvironmentVariableW(widen(each.disableVariable).c_str(), nullptr);
  }
  if (const char* stop = harness::variableThatStopsAbove(set)) SetEnvironmentVariableW(widen(stop).c_str(), L"1");
}

// QVF_Inverse, the plug-in whose settings file the bench writes: by its file
// name, or by its display name ("Инверсия изображения и цвета") when renamed.
constexpr wchar_t kSwitchesPluginBaseName[] = L"QVF_Inverse";
constexpr char kSwitchesPluginDisplayName[] =
    "\xD0\x98\xD0\xBD\xD0\xB2\xD0\xB5\xD1\x80\xD1\x81\xD0\xB8\xD1\x8F \xD0\xB8\xD0\xB7\xD0\xBE\xD0\xB1\xD1\x80\xD0\xB0"
    "\xD0\xB6\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F \xD0\xB8 \xD1\x86\xD0\xB2\xD0\xB5\xD1\x82\xD0\xB0";

// The settings file of the private instance, for a plug-in known to read it
// (QVF_Inverse by name) or when the switches were asked for.
std::wstring settingsFileOf(const PrivateInstance& instance) {
  return instance.root + L"Plugins\\" + instance.dllBaseName + L".ini";
}

// Runs the measurement in a private instance and returns its exit code.
int benchInPrivateInstance(const BenchOptions& options) {
  if (!options.cpu.empty() && !harness::cpuRunsVectorSet(*harness::findVectorSet(options.cpu))) {
    return printError(kExitBadUse, format("--cpu %s: this CPU (with its operating system) does not run that vector "
                                          "set; it runs: %s",
                                          options.cpu.c_str(), setsThisCpuRuns().c_str()));
  }
  if (settingsStoredPerUser()) {
    return printError(kExitBadUse,
                "bench: this machine keeps plug-in settings per user (HKLM\\SOFTWARE\\Quorvane StoreInUsersFolder), "
                "so a bench would use the user's own settings file; refusing");
  }
  if (GetFileAttributesW(widen(options.pluginPath).c_str()) == INVALID_FILE_ATTRIBUTES) {
    return printError(kExitBadUse, format("%s: %s", options.pluginPath.c_str(), errorText(GetLastError()).c_str()));
  }
  PrivateInstance instance;
  std::string error;
  if (!createPrivateInstance(kInstancePrefix, L"qvf-host.exe", options.pluginPath, &instance, &error)) {
    return printError(kExitRunFailed, "bench: " + error);
  }
  const bool writeSettings = options.switchesGiven || _wcsicmp(instance.dllBaseName.c_str(), kSwitchesPluginBaseName) == 0;
  if (writeSettings && (!CreateDirectoryW((instance.root + L"Plugins").c_str(), nullptr) ||
                        !writeTextFile(settingsFileOf(instance), harness::switchSettingsText(options.switches)))) {
    DWORD code = GetLastError();
    removePrivateInstance(instance);
    return printError(kExitRunFailed, format("bench: cannot set up the private instance: %s", errorText(code).c_str()));
  }

  std::wstring commandLine = quoted(instance.hostCopy) + L" bench " + quoted(instance.dllCopy) + L" --format " +
                             widen(formatName(options.geometry.format)) +
                             widen(format(" --size %dx%d --seconds %g --private-instance", options.geometry.width,
                                          options.geometry.height, options.seconds));
  if (options.switchesGiven) {
    commandLine += L" --switches " + (options.switches.empty() ? std::wstring(L"none") : widen(options.switches));
  }
  if (!options.cpu.empty()) commandLine += L" --cpu " + widen(options.cpu);
  commandLine += widen(format(" --offset %d", options.offset));

  // The copy writes straight to this program's standard streams.
  ChildRun child = runChild(instance.hostCopy, commandLine, instance.root, GetStdHandle(STD_INPUT_HANDLE),
                            GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE), INFINITE);
  removePrivateInstance(instance);
  if (!child.started) {
    return printError(kExitRunFailed, format("bench: cannot start the private instance: %s", errorText(child.startError).c_str()));
  }
  return static_cast<int>(child.exitCode);
}

// Warns when the frame came back as the switches say it should not: the
// settings file did not take effect (or the frame is too small to work on).
void warnWhenSwitchesMissed(const BenchOptions& options, bool changed) {
  if (options.switches.empty() != changed) return;
  writeErr(format("qvf-host: warning: with switches \"%s\" the plug-in %s; its settings file did not take effect "
                  "as written%s\n",
                  options.switches.c_str(), changed ? "changed the frame" : "left the frame unchanged",
                  changed ? "" : ", or the frame is smaller than the plug-in works on"));
}

// `switchesKnown`: the plug-in reads the switches from the settings file the
// bench wrote; otherwise the report says only what it measured.
// `kernels`: the vector set the plug-in said it runs when loaded, or empty.
std::string benchReport(const BenchOptions& options, bool switchesKnown, bool changed, const std::string& pluginName,
                        int32_t version, const std::string& kernels, const SpeedComparison& speed) {
  const FrameGeometry& geometry = options.geometry;
  const double bytes = static_cast<double>(geometry.frameBytes());
  std::string text;
  text += format("plug-in:     %s (interface version %ld)\n", pluginName.c_str(), static_cast<long>(version));
  const std::string switches =
      switchesKnown ? "switches " + (options.switches.empty() ? std::string("none") : options.switches) + "; "
                    : std::string();
  text += format("frames:      %s %dx%d, %zu bytes, %d bytes past a 64-byte boundary; %s%d rounds of %lld frame "
                 "pairs\n",
                 formatName(geometry.format), geometry.width, geometry.height, geometry.frameBytes(), options.offset,
                 switches.c_str(), speed.rounds, static_cast<long long>(speed.batch));
  text += format("Process:     %.1f frames/s, %.1f MB/s\n", speed.processFps, speed.processFps * bytes / 1e6);
  if (options.cpu.empty()) {
    text += "vector set:  as the plug-in picks it (no --cpu; the environment as it was); the widest memory pass\n";
  } else {
    const char* stop = harness::variableThatStopsAbove(*harness::findVectorSet(options.cpu));
    text += format("vector set:  %s (%s%s when the plug-in was loaded); the memory pass of its width\n",
                   options.cpu.c_str(), stop != nullptr ? stop : "no QVF_DISABLE_ variable",
                   stop != nullptr ? "=1 and no other QVF_DISABLE_ variable" : "");
  }
  if (!kernels.empty()) text += format("             the plug-in said it runs %s\n", kernels.c_str());
  text += format("memory pass: %.1f frames/s, %.1f MB/s (in-place XOR over the same frame buffer, %s, "
                 "%zu-byte vectors)\n",
                 speed.passFps, speed.passFps * bytes / 1e6, speed.passName, speed.passVectorBytes);
  text += format("ratio:       %.2f (Process speed / memory pass speed, median of the rounds; rounds %.2f to %.2f)\n",
                 speed.ratio, speed.lowestRound, speed.highestRound);
  if (!switchesKnown) {
    text += format("frame:       Process %s\n", changed ? "changed the frame" : "left the frame unchanged");
  } else if (options.switches.empty()) {
    text += "note:        no switch is on, so Process leaves the frame as it is: this times the untouched pass "
            "(the cost of a call), not a transform\n";
  }
  return text;
}

struct BenchFrame {
  PluginSession* plugin;
  uint8_t* pixels;
};

// The measurement itself, inside the private instance.
int benchHere(const BenchOptions& options) {
  const harness::VectorSet* set = options.cpu.empty() ? nullptr : harness::findVectorSet(options.cpu);
  if (set != nullptr) chooseVectorSet(*set);
  const harness::MemoryPass pass =
      set != nullptr ? harness::memoryPassOfWidth(set->passBytes) : harness::widestMemoryPass();
  if (pass.run == nullptr) {
    return printError(kExitBadUse, format("--cpu %s: this CPU has no %s", options.cpu.c_str(), pass.name));
  }
  PluginSession plugin({1, "bench"});
  std::string error;
  if (!plugin.load(options.pluginPath, &error)) return printError(kExitBadUse, error);
  const FrameGeometry& geometry = options.geometry;
  plugin.init();
  plugin.setFormat(geometry);

  // The frame at the asked offset from a 64-byte boundary.
  std::vector<uint8_t> buffer(geometry.frameBytes() + 64 + static_cast<size_t>(options.offset));
  uint8_t* const pixels =
      buffer.data() + ((64 - reinterpret_cast<uintptr_t>(buffer.data()) % 64) % 64) + static_cast<size_t>(options.offset);
  const size_t frameBytes = geometry.frameBytes();
  renderTestFrame(geometry, 0, pixels);
  const std::vector<uint8_t> original(pixels, pixels + frameBytes);
  plugin.process(pixels);
  const bool changed = !std::equal(original.begin(), original.end(), pixels);
  const std::string fileName = plugin.module().fileName();
  const bool switchesKnown =
      options.switchesGiven || _stricmp(fileName.c_str(), (toUtf8(kSwitchesPluginBaseName) + ".dll").c_str()) == 0 ||
      cp1251ToUtf8(plugin.module().descriptor().name) == kSwitchesPluginDisplayName;
  if (switchesKnown) warnWhenSwitchesMissed(options, changed);
  const std::string kernels = kernelsNamedIn(plugin.module().loadDebugOutput());
  if (!options.cpu.empty() && !kernels.empty() && kernels != options.cpu) {
    writeErr(format("qvf-host: warning: --cpu %s, but the plug-in said it runs %s\n", options.cpu.c_str(),
                    kernels.c_str()));
  }

  BenchFrame frame{&plugin, pixels};
  const SpeedComparison speed = compareWithMemoryPass(
      [](void* context) {
        auto* f = static_cast<BenchFrame*>(context);
        f->plugin->process(f->pixels);
      },
      &frame, pixels, frameBytes, options.seconds, &pass);
  plugin.done();
  const int32_t version = plugin.module().version();
  const std::string pluginName = plugin.module().fileName();
  plugin.unload();
  writeOut(benchReport(options, switchesKnown, changed, pluginName, version, kernels, speed));
  return kExitOk;
}

// Measures here in the bench's private copy of the host, else makes that copy.
int runBench(const BenchOptions& options) {
  if (!options.inPrivateInstance) return benchInPrivateInstance(options);
  // Only the copy in a private instance measures in place: anywhere else the
  // plug-in would read and rewrite the settings beside this program.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self);
  folder.resize(folder.find_last_of(L'\\') == std::wstring::npos ? 0 : folder.find_last_of(L'\\'));
  if (folder.find(std::wstring(L"\\") + kInstancePrefix + L"-") == std::wstring::npos) {
    return printError(kExitBadUse, "--private-instance is for the bench's own private copy of the host");
  }
  return benchHere(options);
}

}  // namespace

int benchCommand(const std::vector<std::string>& args) {
  BenchOptions options;
  std::string error;
  if (!parseBenchOptions(args, &options, &error)) return printError(kExitBadUse, error);
  return runBench(options);
}

}  // namespace qvf::host
