// The checks run in a private instance (copies of this program and of the
// DLL plus the files of --prepare in a temporary folder), each in a child
// process of its own started from that copy, so that a crash or a hang ends
// only its own check and is reported with the entry point, frame and fault.
// The child's stdout and stderr go to files the parent reads afterwards.
#include "host/check/check_parent.h"

#include <windows.h>

#include <cctype>
#include <string>
#include <vector>

#include "host/check/check_protocol.h"
#include "host/check/checks.h"
#include "host/check/json_report.h"
#include "host/common/console.h"
#include "host/common/exit_codes.h"
#include "host/common/files.h"
#include "host/common/private_instance.h"
#include "host/common/text.h"

namespace qvf::host {
namespace {

// Generous: the slowest check (100 load/unload cycles under wine, windows
// included) takes well under a minute on a loaded machine.
constexpr DWORD kCheckTimeoutMs = 180000;

// The name of the private copy of the host: the wine settings made for the
// checker's windows (see setWineWindowSetting) apply to that name only.
constexpr wchar_t kCheckHostName[] = L"qvf-check.exe";

// What the parent keeps in the instance between checks; everything else goes.
constexpr wchar_t kChildOut[] = L"check.out";
constexpr wchar_t kChildErr[] = L"check.err";

// --only names whole checks ("frames.rgb24") or classes ("frames").
bool matches(const std::string& wanted, const std::string& name) {
  return name == wanted || name.rfind(wanted + ".", 0) == 0;
}

// The checks --only selects, in their order; false with the reason when a
// name matches no check.
bool selectChecks(const std::vector<std::string>& only, std::vector<CheckDefinition>* checks, std::string* error) {
  const std::vector<CheckDefinition> all = allChecks();
  for (const std::string& wanted : only) {
    bool known = false;
    for (const CheckDefinition& check : all) known = known || matches(wanted, check.name);
    if (!known) {
      std::string names;
      for (const CheckDefinition& check : all) names += std::string(names.empty() ? "" : ", ") + check.name;
      *error = "check: no check is named \"" + wanted + "\" (checks: " + names + ")";
      return false;
    }
  }
  for (const CheckDefinition& check : all) {
    bool selected = only.empty();
    for (const std::string& wanted : only) selected = selected || matches(wanted, check.name);
    if (selected) checks->push_back(check);
  }
  return true;
}

// The whole file's bytes; "" when it cannot be read.
std::string fileText(const std::wstring& path) {
  std::string text;
  std::string error;
  readWholeFile(toUtf8(path), &text, &error);
  return text;
}

// Removes everything the previous check may have left in the instance (the
// plug-in's settings, files it made) and lays the --prepare files anew.
bool resetInstance(const PrivateInstance& instance, const std::vector<std::wstring>& keep,
                   const std::string& prepareFolder, std::string* error) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((instance.root + L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      bool kept = false;
      for (const std::wstring& k : keep) kept = kept || _wcsicmp(k.c_str(), name.c_str()) == 0;
      if (kept) continue;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        removeFolder(instance.root + name + L"\\");
      } else {
        removeFile(instance.root + name);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return prepareFolder.empty() || copyFolderInto(widen(prepareFolder), instance.root, error);
}

// Under wine with no window manager on the X display, every hidden or
// destroyed captioned window waits 2 s for an answer that never comes; the
// 100 load cycles with the settings window would take minutes. Windows that
// wine does not hand to a window manager are not waited for. The setting is
// per program name, and only the checker's private copies carry that name; it
// stays, so that checkers running side by side never take it from each other.
void setWineWindowSetting() {
  if (!runningUnderWine()) return;
  const std::wstring keyName = std::wstring(L"Software\\Wine\\AppDefaults\\") + kCheckHostName + L"\\X11 Driver";
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"), 2 * sizeof(wchar_t));
  RegCloseKey(key);
}

// A process's exit code as the system writes it, with its name where it has
// one: "0xC0000005 (access violation)".
std::string exitCodeText(DWORD code) {
  struct Named {
    DWORD code;
    const char* name;
  };
  static const Named kNames[] = {
      {3, "abort() in the C runtime, or the host's own crash report"},
      {0x80000003, "breakpoint"},
      {0xC0000005, "access violation"},
      {0xC000001D, "illegal instruction"},
      {0xC0000094, "integer division by zero"},
      {0xC0000096, "privileged instruction"},
      {0xC00000FD, "stack overflow"},
      {0xC0000135, "a DLL was not found"},
      {0xC0000142, "a DLL failed to initialise"},
      {0xC0000374, "heap corruption: a block of the heap was written outside its bounds"},
      {0xC0000409, "stack buffer overrun or fast fail: the process ended itself on a failed security check"},
      {0xC0000417, "invalid argument to a C runtime function"},
  };
  for (const Named& named : kNames) {
    if (named.code == code) return format(code < 0x10000 ? "%lu (%s)" : "0x%08lX (%s)", code, named.name);
  }
  return format(code < 0x10000 ? "%lu" : "0x%08lX", code);
}

// How the crash report begins a crash of the heap after calls into the plug-in.
constexpr char kHeapDamage[] = "heap damage found";
constexpr DWORD kHeapCorruptionCode = 0xC0000374;
// The crash site of a check that hung.
constexpr char kHang[] = "hang";

// What ended a check in a crash, without what differs between runs (frame
// numbers, addresses of data), so that two checks that hit the same fault
// say the same: "crash in the plug-in (Process): access violation writing
// at broken.dll+0x16A5". "" when the check did not crash.
std::string crashSite(const std::string& error) {
  // Found in the heap's code, wherever it was first used after the damage.
  if (error.rfind(kHeapDamage, 0) == 0) return kHeapDamage;
  std::string site = error;
  for (const std::string& mark : {std::string(", frame "), std::string(" address 0x")}) {
    size_t at;
    while ((at = site.find(mark)) != std::string::npos) {
      size_t end = at + mark.size();
      while (end < site.size() && std::isxdigit(static_cast<unsigned char>(site[end]))) ++end;
      site.erase(at, end - at);
    }
  }
  return site;
}

struct ChildOutcome {
  CheckOutcome outcome;
  std::string crash;  // crashSite of the crash that ended the check, "" when none
};

// Runs one check in a child process of the instance and reads its result.
ChildOutcome runCheckInChild(const PrivateInstance& instance, const std::string& name) {
  const std::wstring outPath = instance.root + kChildOut;
  const std::wstring errPath = instance.root + kChildErr;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    return {failed("cannot create the check's output files: " + errorText(GetLastError())), {}};
  }
  std::wstring commandLine =
      quoted(instance.hostCopy) + L" check --child " + widen(name) + L" " + quoted(instance.dllCopy);
  ChildRun child = runChild(instance.hostCopy, commandLine, instance.root, nullptr, out, err, kCheckTimeoutMs);
  CloseHandle(out);
  CloseHandle(err);
  if (!child.started) return {failed("cannot start the check's process: " + errorText(child.startError)), {}};

  const ChildReport report = readChildReport(fileText(outPath), fileText(errPath));
  const std::string during = report.lastStep.empty() ? std::string() : " (during: " + report.lastStep + ")";
  if (child.timedOut) {
    return {failed(format("no result within %lu s, ended by force: the plug-in hangs", kCheckTimeoutMs / 1000) +
                   during),
            kHang};
  }
  if (child.exitCode == static_cast<DWORD>(kExitCrash) && !report.error.empty()) {
    return {failed(report.error + during), crashSite(report.error)};
  }
  if (report.haveResult) return {report.outcome, {}};
  // Ended without a word of its own: the system ended it on damaged memory
  // (a fast fail bypasses every handler), or the plug-in ended the process.
  const std::string code = exitCodeText(child.exitCode);
  return {failed("the check's process ended with exit code " + code + " and no result" +
                 (report.error.empty() ? std::string() : ": " + report.error) + during),
          !report.error.empty()                ? crashSite(report.error)
          : child.exitCode == kHeapCorruptionCode ? std::string(kHeapDamage)
                                                 : "exit code " + code};
}

// What the checks so far crashed on, to fold a repeated crash into the
// check that reported it first: the first report of a fault leads to it.
struct CrashLog {
  std::vector<std::string> sites;    // per check, its crash site ("" none)
  std::vector<std::string> folded;   // per check, the folded detail it got ("" none)

  // The earlier check that caught the plug-in writing outside its memory, or null.
  const CheckResult* strayWrite(const std::vector<CheckResult>& results) const {
    for (size_t i = 0; i < results.size(); ++i) {
      if (sites[i].rfind("crash in the plug-in", 0) == 0 && sites[i].find(" writing") != std::string::npos) {
        return &results[i];
      }
    }
    return nullptr;
  }

  // The folded detail for a check that crashed at `site` with `detail`, or "".
  std::string fold(const std::vector<CheckResult>& results, const std::string& site, const std::string& detail) const {
    if (site.empty()) return std::string();
    // Each hang is reported, with what may have caused it.
    if (site == kHang) {
      const CheckResult* write = strayWrite(results);
      return write == nullptr ? std::string()
                              : detail + "; " + write->name + " caught it writing outside its memory before, "
                                "and damaged memory can hang a process too";
    }
    for (size_t i = 0; i < results.size(); ++i) {
      if (sites[i] == site) return folded[i].empty() ? "same crash as " + results[i].name : folded[i];
    }
    // Heap damage after an out-of-bounds write the plug-in was caught at.
    const CheckResult* write = site == kHeapDamage ? strayWrite(results) : nullptr;
    if (write == nullptr) return std::string();
    return "heap damaged after calls into the plug-in: most likely the same fault as " + write->name +
           " (a write outside the memory it was given)";
  }
};

// What must hold before the private instance is made; false with the reason.
bool checkBeforeStart(const CheckOptions& options, std::string* error) {
  if (!options.prepareFolder.empty()) {
    DWORD attributes = GetFileAttributesW(widen(options.prepareFolder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      *error = "check: --prepare " + options.prepareFolder + " is not a folder";
      return false;
    }
  }
  if (GetFileAttributesW(widen(options.pluginPath).c_str()) == INVALID_FILE_ATTRIBUTES) {
    *error = format("%s: %s", options.pluginPath.c_str(), errorText(GetLastError()).c_str());
    return false;
  }
  if (settingsStoredPerUser()) {
    *error = "check: this machine keeps plug-in settings per user (HKLM\\SOFTWARE\\Quorvane StoreInUsersFolder), "
             "so the checks would use the user's own settings file; refusing";
    return false;
  }
  return true;
}

// One line per check as it ends, then the summary.
std::vector<CheckResult> runEach(const std::vector<CheckDefinition>& checks, const PrivateInstance& instance,
                                 const std::string& prepareFolder) {
  size_t slash = instance.dllCopy.find_last_of(L'\\');
  const std::vector<std::wstring> keep = {kCheckHostName, instance.dllCopy.substr(slash + 1), kChildOut, kChildErr};
  std::vector<CheckResult> results;
  CrashLog crashes;
  for (const CheckDefinition& check : checks) {
    CheckResult result{check.name, {}};
    std::string error;
    std::string crash;
    if (!resetInstance(instance, keep, prepareFolder, &error)) {
      result.outcome = failed("cannot lay out the private instance: " + error);
    } else {
      ChildOutcome child = runCheckInChild(instance, check.name);
      result.outcome = child.outcome;
      crash = child.crash;
    }
    std::string folded = crashes.fold(results, crash, result.outcome.detail);
    if (!folded.empty()) result.outcome.detail = folded;
    crashes.sites.push_back(crash);
    crashes.folded.push_back(folded);
    writeOut(format("%s  %-31s %s\n", outcomeWord(result.outcome.kind), check.name, result.outcome.detail.c_str()));
    results.push_back(result);
  }
  return results;
}

}  // namespace

int runChecks(const CheckOptions& options) {
  std::vector<CheckDefinition> checks;
  std::string error;
  if (!selectChecks(options.only, &checks, &error) || !checkBeforeStart(options, &error)) {
    return printError(kExitBadUse, error);
  }
  PrivateInstance instance;
  if (!createPrivateInstance(L"qvf-check", kCheckHostName, options.pluginPath, &instance, &error)) {
    return printError(kExitRunFailed, "check: " + error);
  }
  setWineWindowSetting();
  const std::vector<CheckResult> results = runEach(checks, instance, options.prepareFolder);
  removePrivateInstance(instance);

  const std::string pluginName = toUtf8(instance.dllCopy.substr(instance.dllCopy.find_last_of(L'\\') + 1));
  const int failedCount = countOf(results, CheckOutcome::Kind::kFail);
  writeOut(format("%s: %d check%s, %d passed, %d failed, %d skipped\n", pluginName.c_str(),
                  static_cast<int>(results.size()), results.size() == 1 ? "" : "s",
                  countOf(results, CheckOutcome::Kind::kPass), failedCount,
                  countOf(results, CheckOutcome::Kind::kSkip)));
  if (!options.jsonPath.empty() && !writeTextFile(widen(options.jsonPath), jsonReport(pluginName, results))) {
    return printError(kExitRunFailed, format("check: cannot write %s: %s", options.jsonPath.c_str(),
                                             errorText(GetLastError()).c_str()));
  }
  return failedCount == 0 ? kExitOk : kExitRunFailed;
}

}  // namespace qvf::host
