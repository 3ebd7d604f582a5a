// qvf-host check: a conformance checker for any plug-in of this interface.
//
// The checks run in a private instance (copies of this program and of the
// DLL plus the files of --prepare in a temporary folder), each in a child
// process of its own started from that copy, so that a crash or a hang ends
// only its own check and is reported with the entry point, frame and fault.
// The child announces its steps and ends with one "RESULT" line on stdout;
// the crash report writes to its stderr. Both go to files the parent reads.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/checks.h"
#include "host/commands.h"
#include "host/console.h"
#include "host/crash_report.h"
#include "host/frame_io.h"
#include "host/private_instance.h"
#include "host/text.h"

namespace qvf::host {
namespace {

// Generous: the slowest check (100 load/unload cycles under wine, windows
// included) takes well under a minute on a loaded machine.
constexpr DWORD kCheckTimeoutMs = 180000;

// The name of the private copy of the host: the wine settings made for the
// checker's windows (see setWineWindowSetting) apply to that name only.
constexpr wchar_t kCheckHostName[] = L"qvf-check.exe";

struct CheckOptions {
  std::string pluginPath;
  std::string prepareFolder;
  std::vector<std::string> only;
  std::string jsonPath;
  std::string childCheck;  // set in the child: the one check to run
};

struct CheckResult {
  std::string name;
  CheckOutcome outcome;
};

std::vector<CheckDefinition> allChecks() {
  std::vector<CheckDefinition> checks;
  for (auto group : {contractChecks, callingChecks, frameChecks, lifecycleChecks, speedChecks}) {
    std::vector<CheckDefinition> some = group();
    checks.insert(checks.end(), some.begin(), some.end());
  }
  return checks;
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

bool parseCheckOptions(const std::vector<std::string>& args, CheckOptions* options, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    size_t eq = arg.find('=');
    bool inlineValue = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    if (inlineValue) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    auto takeValue = [&]() {
      if (inlineValue) return true;
      if (i + 1 >= args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    if (arg == "--prepare") {
      if (!takeValue()) return false;
      options->prepareFolder = value;
    } else if (arg == "--only") {
      if (!takeValue()) return false;
      std::vector<std::string> names = splitList(value);
      options->only.insert(options->only.end(), names.begin(), names.end());
    } else if (arg == "--json") {
      if (!takeValue()) return false;
      options->jsonPath = value;
    } else if (arg == "--child") {
      if (!takeValue()) return false;
      options->childCheck = value;
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "check: unknown option " + arg;
      return false;
    } else if (options->pluginPath.empty()) {
      options->pluginPath = arg;
    } else {
      *error = "check: more than one plug-in DLL given (\"" + options->pluginPath + "\" and \"" + arg + "\")";
      return false;
    }
  }
  if (options->pluginPath.empty()) {
    *error = "check wants the plug-in DLL";
    return false;
  }
  return true;
}

// --only names whole checks ("frames.rgb24") or classes ("frames").
bool selected(const CheckOptions& options, const std::string& name) {
  if (options.only.empty()) return true;
  for (const std::string& wanted : options.only) {
    if (name == wanted || name.rfind(wanted + ".", 0) == 0) return true;
  }
  return false;
}

const char* kindWord(CheckOutcome::Kind kind) {
  switch (kind) {
    case CheckOutcome::Kind::kPass:
      return "PASS";
    case CheckOutcome::Kind::kFail:
      return "FAIL";
    case CheckOutcome::Kind::kSkip:
      return "SKIP";
  }
  return "FAIL";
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
        PrivateInstance folder;
        folder.root = instance.root + name + L"\\";
        removePrivateInstance(folder);
      } else {
        SetFileAttributesW((instance.root + name).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW((instance.root + name).c_str());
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
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return;
  const std::wstring keyName = std::wstring(L"Software\\Wine\\AppDefaults\\") + kCheckHostName + L"\\X11 Driver";
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"), 2 * sizeof(wchar_t));
  RegCloseKey(key);
}

// Runs one check in a child process of the instance and reads its result.
CheckOutcome runCheckInChild(const PrivateInstance& instance, const std::string& name) {
  const std::wstring outPath = instance.root + L"check.out";
  const std::wstring errPath = instance.root + L"check.err";
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    return failed("cannot create the check's output files: " + errorText(GetLastError()));
  }
  std::wstring commandLine =
      quoted(instance.hostCopy) + L" check --child " + widen(name) + L" " + quoted(instance.dllCopy);
  ChildRun child = runChild(instance.hostCopy, commandLine, instance.root, nullptr, out, err, kCheckTimeoutMs);
  CloseHandle(out);
  CloseHandle(err);
  if (!child.started) return failed("cannot start the check's process: " + errorText(child.startError));

  std::string step;
  CheckOutcome outcome;
  bool haveResult = false;
  for (const std::string& line : splitLines(fileText(outPath))) {
    if (line.rfind("@ ", 0) == 0) step = line.substr(2);
    for (auto kind : {CheckOutcome::Kind::kPass, CheckOutcome::Kind::kFail, CheckOutcome::Kind::kSkip}) {
      std::string prefix = std::string("RESULT ") + kindWord(kind);
      if (line.rfind(prefix, 0) == 0) {
        outcome.kind = kind;
        outcome.detail = line.size() > prefix.size() ? line.substr(prefix.size() + 1) : std::string();
        haveResult = true;
      }
    }
  }
  std::string report;
  for (const std::string& line : splitLines(fileText(errPath))) {
    if (line.rfind("qvf-host: ", 0) == 0 && report.empty()) report = line.substr(10);
  }
  const std::string during = step.empty() ? std::string() : " (during: " + step + ")";
  if (child.timedOut) {
    return failed(format("no result within %lu s, ended by force: the plug-in hangs", kCheckTimeoutMs / 1000) + during);
  }
  if (child.exitCode == static_cast<DWORD>(kExitCrash)) {
    return failed((report.empty() ? std::string("crashed") : report) + during);
  }
  if (haveResult) return outcome;
  return failed(format("the check's process ended with exit code %lu and no result", child.exitCode) +
                (report.empty() ? std::string() : ": " + report) + during);
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += format("\\u%04x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string jsonReport(const std::string& plugin, const std::vector<CheckResult>& results, int passedCount,
                       int failedCount, int skippedCount) {
  std::string text = "{\n  \"plugin\": " + jsonString(plugin) + ",\n  \"checks\": [";
  for (size_t i = 0; i < results.size(); ++i) {
    text += i == 0 ? "\n" : ",\n";
    text += "    {\"name\": " + jsonString(results[i].name) + ", \"result\": " +
            jsonString(kindWord(results[i].outcome.kind)) + ", \"detail\": " + jsonString(results[i].outcome.detail) +
            "}";
  }
  text += format("\n  ],\n  \"passed\": %d,\n  \"failed\": %d,\n  \"skipped\": %d\n}\n", passedCount, failedCount,
                 skippedCount);
  return text;
}

int runChecks(const CheckOptions& options) {
  std::vector<CheckDefinition> checks;
  for (const CheckDefinition& check : allChecks()) {
    if (selected(options, check.name)) checks.push_back(check);
  }
  for (const std::string& wanted : options.only) {
    bool known = false;
    for (const CheckDefinition& check : allChecks()) {
      known = known || wanted == check.name || std::string(check.name).rfind(wanted + ".", 0) == 0;
    }
    if (!known) {
      std::string names;
      for (const CheckDefinition& check : allChecks()) names += std::string(names.empty() ? "" : ", ") + check.name;
      return fail(kExitBadUse, "check: no check is named \"" + wanted + "\" (checks: " + names + ")");
    }
  }
  if (!options.prepareFolder.empty()) {
    DWORD attributes = GetFileAttributesW(widen(options.prepareFolder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return fail(kExitBadUse, "check: --prepare " + options.prepareFolder + " is not a folder");
    }
  }
  if (GetFileAttributesW(widen(options.pluginPath).c_str()) == INVALID_FILE_ATTRIBUTES) {
    return fail(kExitBadUse, format("%s: %s", options.pluginPath.c_str(), errorText(GetLastError()).c_str()));
  }
  if (settingsStoredPerUser()) {
    return fail(kExitBadUse,
                "check: this machine keeps plug-in settings per user (HKLM\\SOFTWARE\\Quorvane StoreInUsersFolder), "
                "so the checks would use the user's own settings file; refusing");
  }
  PrivateInstance instance;
  std::string error;
  if (!createPrivateInstance(L"qvf-check", kCheckHostName, options.pluginPath, &instance, &error)) {
    return fail(kExitRunFailed, "check: " + error);
  }
  setWineWindowSetting();
  size_t slash = instance.dllCopy.find_last_of(L'\\');
  const std::vector<std::wstring> keep = {kCheckHostName, instance.dllCopy.substr(slash + 1), L"check.out",
                                          L"check.err"};
  const std::string pluginName = toUtf8(instance.dllCopy.substr(slash + 1));

  std::vector<CheckResult> results;
  int passedCount = 0;
  int failedCount = 0;
  int skippedCount = 0;
  for (const CheckDefinition& check : checks) {
    CheckResult result{check.name, {}};
    if (!resetInstance(instance, keep, options.prepareFolder, &error)) {
      result.outcome = failed("cannot lay out the private instance: " + error);
    } else {
      result.outcome = runCheckInChild(instance, check.name);
    }
    switch (result.outcome.kind) {
      case CheckOutcome::Kind::kPass:
        ++passedCount;
        break;
      case CheckOutcome::Kind::kFail:
        ++failedCount;
        break;
      case CheckOutcome::Kind::kSkip:
        ++skippedCount;
        break;
    }
    writeOut(format("%s  %-31s %s\n", kindWord(result.outcome.kind), check.name, result.outcome.detail.c_str()));
    results.push_back(result);
  }
  removePrivateInstance(instance);
  writeOut(format("%s: %d check%s, %d passed, %d failed, %d skipped\n", pluginName.c_str(),
                  static_cast<int>(results.size()), results.size() == 1 ? "" : "s", passedCount, failedCount,
                  skippedCount));
  if (!options.jsonPath.empty() &&
      !writeTextFile(widen(options.jsonPath), jsonReport(pluginName, results, passedCount, failedCount, skippedCount))) {
    return fail(kExitRunFailed, format("check: cannot write %s: %s", options.jsonPath.c_str(),
                                       errorText(GetLastError()).c_str()));
  }
  return failedCount == 0 ? kExitOk : kExitRunFailed;
}

// In the child: runs the one check and writes its result line.
int runOneCheck(const CheckOptions& options) {
  for (const CheckDefinition& check : allChecks()) {
    if (options.childCheck == check.name) {
      writeCheckResult(check.run(options.pluginPath));
      return kExitOk;
    }
  }
  return fail(kExitBadUse, "check: no check is named \"" + options.childCheck + "\"");
}

}  // namespace

int checkCommand(const std::vector<std::string>& args) {
  CheckOptions options;
  std::string error;
  if (!parseCheckOptions(args, &options, &error)) return fail(kExitBadUse, error);
  if (!options.childCheck.empty()) return runOneCheck(options);
  return runChecks(options);
}

}  // namespace qvf::host
