// The real DLL through whole sessions in which its allocations fail: the
// program replaces the DLL's imported malloc, calloc and realloc and, for
// every N of a session (Init, frames of a known and of new channels,
// ShowSettings, a frame with the window open, Done, unload), fails the Nth
// call once, and the Nth and all later ones. After each run the process is
// alive, the settings file is unchanged or a complete save, no other file is
// left in the Plugins folder, and a following session without failures gives
// the same file as one that never saw a failure.
//
// The table runs in a child process (this program started again with
// --table), so a run that ends the process is reported with its N and the
// table goes on after it. With --shared-runtime the child first loads the
// shared GCC runtime DLLs from the cross toolchain, as a host holding another
// MinGW-built module would.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "wine/common/host_folder.h"
#include "wine/oom/import_hooks.h"
#include "wine/ui/gui_host.h"

namespace qvf::test {
namespace {

const char kInitialText[] =
    "[SETTINGS]\r\nCommon=0\r\n[COMMON]\r\nHMirror=0\r\nVMirror=0\r\nInvColor=0\r\n"
    "[101]\r\nHMirror=0\r\nVMirror=0\r\nInvColor=1\r\n";

// A settings text as its sections: name -> the lines below the header.
std::map<std::string, std::vector<std::string>> sectionsOf(const std::string& text) {
  std::map<std::string, std::vector<std::string>> sections;
  std::string current;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 2;
    if (!line.empty() && line[0] == '[') {
      current = line;
      sections[current];
    } else {
      sections[current].push_back(line);
    }
  }
  return sections;
}

// Names of the files in the Plugins folder.
std::vector<std::string> pluginsFolderFiles() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((pluginsFolder() + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

struct RunResult {
  std::string saved;     // the settings file afterwards
  std::string backup;    // its backup copy (the file before the last save), if any
  long calls = 0;        // allocation calls of the DLL from Init to unload
  std::string problem;   // empty when every check held
  uintptr_t failedAt = 0;  // offset in the DLL of the call whose allocation failed first
  bool windowShown = false;  // the settings window was open after ShowSettings
  bool loadRefused = false;  // LoadLibrary failed
};

// One session from load to unload with the plan in force after the load
// (what the DLL allocates while it loads cannot be failed this way).
RunResult runSession(const AllocationPlan& plan, HWND hostWindow, MessageLoop& loop) {
  RunResult result;
  clearPluginsFolder();
  if (!writeSettingsFile(kInitialText)) {
    result.problem = "cannot write the settings file";
    return result;
  }
  // The plan is in force from the load on: the loader binds the DLL's
  // allocation imports to the counting functions through msvcrt's patched
  // export table, and the import slots are set once more after the load in
  // case a loader resolved them some other way.
  HMODULE module = nullptr;
  {
    ExportPatch exports;
    if (exports.patched() != 3) {
      result.problem = "msvcrt's allocation exports not found";
      return result;
    }
    setAllocationPlan(plan);
    module = LoadLibraryA(pluginDllPath().c_str());
  }
  if (module == nullptr) {
    setAllocationPlan(AllocationPlan{});
    // A module that refuses to load when memory is short is fine; the next
    // session must work.
    result.saved = readFileOrEmpty(settingsFilePath());
    result.loadRefused = true;
    return result;
  }
  using PrFn = const PluginDescriptor*(QVF_CDECL*)();
  auto pr = reinterpret_cast<PrFn>(reinterpret_cast<void*>(GetProcAddress(module, "Quorvane_Plugin_PR")));
  if (pr == nullptr || hookAllocations(module) != 3) {
    FreeLibrary(module);
    result.problem = "no descriptor, or not all three allocation imports found";
    return result;
  }
  const PluginDescriptor* plugin = pr();

  InitInfo info{0, nullptr};
  plugin->init(&info);
  FormatInfo format = makeFormat(kFrameWidth, kFrameHeight, kPixelFormatRgb24);
  plugin->setFormat(&format);
  const std::vector<uint8_t> untouched = sampleFrame();
  const std::vector<uint8_t> inverted = expectedFrame(Switches{0, 0, 1});
  auto frame = [&](int64_t id, const char* name) {
    std::vector<uint8_t> pixels = sampleFrame();
    ChannelRecord channel(id, name);
    FrameInfo frameInfo = makeFrame(pixels.data(), &channel);
    plugin->process(&frameInfo);
    // The frame is left alone or gets switches the session has seen
    // (channel 101 inverts colours, every other channel is all off).
    if (pixels != untouched && pixels != inverted && result.problem.empty()) {
      result.problem = "frame of channel " + std::to_string(id) + " got switches no record has";
    }
  };
  frame(101, "First");
  frame(202, "Second");
  frame(303, "Third");
  HWND handle = hostWindow;
  plugin->showSettings(&handle);
  loop.drain();
  result.windowShown = settingsWindow() != nullptr;
  frame(404, "Fourth");
  loop.drain();
  frame(101, "First");
  plugin->done(nullptr);
  loop.drain();
  if (!settingsWindows().empty() && result.problem.empty()) result.problem = "a settings window is left after Done";
  if (firstFailedCaller() != nullptr) {
    result.failedAt = reinterpret_cast<uintptr_t>(firstFailedCaller()) - reinterpret_cast<uintptr_t>(module);
  }
  FreeLibrary(module);
  result.calls = allocationCalls();
  setAllocationPlan(AllocationPlan{});
  loop.drain();

  if (!readFileText(settingsFilePath(), result.saved) && result.problem.empty()) {
    result.problem = "the settings file is gone";
  }
  // Besides the file only its backup copy may be there: no temporary file.
  for (const std::string& name : pluginsFolderFiles()) {
    if (name == "QVF_Inverse.ini.bak") {
      result.backup = readFileOrEmpty(pluginsFolder() + name);
    } else if (name != "QVF_Inverse.ini" && result.problem.empty()) {
      result.problem = "file left behind: " + name;
    }
  }
  return result;
}

// The file after a failed run: unchanged, or a complete save (every section
// is one the session without failures writes, word for word, and the records
// the file held are all still there).
std::string checkSaved(const std::string& saved, const std::string& reference) {
  if (saved == kInitialText || saved == reference) return {};
  if (saved.size() < 2 || saved.compare(saved.size() - 2, 2, "\r\n") != 0) return "the file ends mid-line";
  const auto savedSections = sectionsOf(saved);
  const auto referenceSections = sectionsOf(reference);
  for (const auto& [name, lines] : savedSections) {
    auto found = referenceSections.find(name);
    if (found == referenceSections.end() || found->second != lines) return "section " + name + " is not as saved";
  }
  for (const auto& [name, lines] : sectionsOf(kInitialText)) {
    auto found = savedSections.find(name);
    if (found == savedSections.end() || found->second != lines) return "section " + name + " was lost";
  }
  return {};
}

// The text on one line, line ends shown as "|".
std::string escaped(std::string text) {
  for (char& c : text) {
    if (c == '\r') c = ' ';
    if (c == '\n') c = '|';
  }
  return text;
}

// Appends one line to the table's log (written at once, so it survives the
// process ending right after).
void logLine(HANDLE log, const std::string& line) {
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool loadSharedRuntime() {
  return LoadLibraryA(QVF_SHARED_LIBWINPTHREAD) != nullptr && LoadLibraryA(QVF_SHARED_LIBGCC) != nullptr;
}

// The child: runs the table from firstN on and logs "start N" before each
// run, "fail N <what>" for a failed check and "end <calls>" at the end.
int runTable(AllocationPlan::Mode mode, long firstN, bool sharedRuntime, const char* logPath) {
  HANDLE log = CreateFileA(logPath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 2;
  if (sharedRuntime && !loadSharedRuntime()) {
    logLine(log, "fail 0 the shared runtime DLLs do not load");
    return 2;
  }
  HostWindow host;
  MessageLoop loop;
  const RunResult reference = runSession(AllocationPlan{}, host.handle(), loop);
  if (!reference.problem.empty() || reference.loadRefused || !reference.windowShown ||
      reference.saved == kInitialText) {
    logLine(log, "fail 0 without failures: no window, no save, or " + reference.problem);
    return 2;
  }
  for (long n = firstN; n <= reference.calls + 1; ++n) {
    logLine(log, "start " + std::to_string(n));
    RunResult run = runSession(AllocationPlan{mode, n}, host.handle(), loop);
    if (run.loadRefused) logLine(log, "refused " + std::to_string(n));
    std::string problem = run.problem.empty() ? checkSaved(run.saved, reference.saved) : run.problem;
    if (problem.empty() && !run.backup.empty()) problem = checkSaved(run.backup, reference.saved);
    if (problem.empty()) {
      RunResult after = runSession(AllocationPlan{}, host.handle(), loop);
      if (!after.problem.empty() || after.saved != reference.saved) problem = "the following session differs";
    }
    if (!problem.empty()) {
      char caller[64];
      std::snprintf(caller, sizeof(caller), " (first failed call from DLL+0x%x)", static_cast<unsigned>(run.failedAt));
      logLine(log, "fail " + std::to_string(n) + " " + problem + caller + ": " + escaped(run.saved));
    }
  }
  if (sharedRuntime) {
    // The shared runtime walks every unwind table registered with it: one
    // left there by an unloaded module points into memory that is gone.
    using FindFn = const void* (*)(void*, void*);
    auto find = reinterpret_cast<FindFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("libgcc_s_dw2-1.dll"), "_Unwind_Find_FDE")));
    void* bases[3] = {};
    if (find != nullptr) find(reinterpret_cast<void*>(&runTable), bases);
  }
  logLine(log, "end " + std::to_string(reference.calls));
  CloseHandle(log);
  return 0;
}

// Runs the table in child processes, starting again after a run that ended
// the child; what the children reported.
struct TableReport {
  long calls = -1;
  std::vector<std::string> deaths;    // "N (exit code)"
  std::vector<std::string> failures;  // "N what"
  std::vector<std::string> refusedLoads;  // N of the runs whose LoadLibrary failed
};

TableReport runTableInChildren(const char* mode, bool sharedRuntime) {
  TableReport report;
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  const std::string logPath = hostFolder() + "oom_table.log";
  long firstN = 1;
  for (int child = 0; child < 12; ++child) {
    DeleteFileA(logPath.c_str());
    std::string command = std::string("\"") + exe + "\" --table " + mode + " " + std::to_string(firstN) + " " +
                          (sharedRuntime ? "shared" : "static") + " \"" + logPath + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      report.failures.push_back("the table process does not start");
      return report;
    }
    if (WaitForSingleObject(process.hProcess, 180000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);

    std::string log = readFileOrEmpty(logPath);
    long lastStarted = -1;
    bool ended = false;
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(start, end - start);
      start = end + 1;
      if (line.rfind("start ", 0) == 0) lastStarted = std::stol(line.substr(6));
      if (line.rfind("fail ", 0) == 0) report.failures.push_back(line.substr(5));
      if (line.rfind("refused ", 0) == 0) report.refusedLoads.push_back(line.substr(8));
      if (line.rfind("end ", 0) == 0) {
        report.calls = std::stol(line.substr(4));
        ended = true;
      }
    }
    if (ended && exitCode == 0) return report;
    if (lastStarted < 0) {
      report.failures.push_back("the table process ended before its first run, exit code " + std::to_string(exitCode));
      return report;
    }
    report.deaths.push_back(std::to_string(lastStarted) + " (exit code " + std::to_string(exitCode) + ")");
    firstN = lastStarted + 1;
  }
  report.failures.push_back("stopped after 12 processes ended");
  return report;
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += "\n  " + item;
  return text;
}

void expectSurvivesTable(const char* mode, bool sharedRuntime) {
  TableReport report = runTableInChildren(mode, sharedRuntime);
  EXPECT_TRUE(report.deaths.empty()) << "the process ended when the allocation numbered here failed:"
                                     << joined(report.deaths);
  EXPECT_TRUE(report.failures.empty()) << joined(report.failures);
  // A session allocates: Init reads the file, new channels get records, the
  // window and the save build texts. Fewer calls would mean the hooks missed.
  EXPECT_GE(report.calls, 10);
  std::printf("allocation calls in a session: %ld; loads refused at N:%s\n", report.calls,
              report.refusedLoads.empty() ? " none" : joined(report.refusedLoads).c_str());
}

TEST(OutOfMemory, EachAllocationOfASessionFailsOnce) { expectSurvivesTable("once", false); }

TEST(OutOfMemory, EachAllocationOfASessionFailsAndEveryLaterOne) { expectSurvivesTable("on", false); }

TEST(OutOfMemory, EachAllocationFailsOnceWithTheSharedGccRuntimeLoaded) { expectSurvivesTable("once", true); }

TEST(OutOfMemory, EachAllocationFailsFromThenOnWithTheSharedGccRuntimeLoaded) { expectSurvivesTable("on", true); }

}  // namespace
}  // namespace qvf::test

int main(int argc, char** argv) {
  qvf::test::doNotWaitForAWindowManager();
  if (argc == 6 && std::string(argv[1]) == "--table") {
    const auto mode = std::string(argv[2]) == "once" ? qvf::test::AllocationPlan::kOnce
                                                     : qvf::test::AllocationPlan::kFromThenOn;
    return qvf::test::runTable(mode, std::stol(argv[3]), std::string(argv[4]) == "shared", argv[5]);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
