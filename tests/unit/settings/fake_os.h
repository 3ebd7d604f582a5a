// An in-memory stand-in for the settings store's OS interface: files and
// folders in maps, configurable version, registry, folders and command line,
// a log of every call, and switches that make single operations fail.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "settings/settings_os.h"

namespace qvf::test {

inline std::vector<uint8_t> toBytes(const std::string& text) { return {text.begin(), text.end()}; }
inline std::string toText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
inline std::string toText(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// "\n" -> CR LF, so expected files can be written as plain string literals.
inline std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline OsVersion makeVersion(uint32_t platform, uint32_t major, uint32_t minor, const char* csd = "") {
  OsVersion version{};
  version.platformId = platform;
  version.majorVersion = major;
  version.minorVersion = minor;
  std::strncpy(version.csdVersion, csd, sizeof(version.csdVersion) - 1);
  return version;
}

class FakeOs : public SettingsOs {
 public:
  // ---- configuration
  bool extendedVersionWorks = true;
  bool plainVersionWorks = true;
  OsVersion version = makeVersion(2, 6, 1);  // an NT-line system
  uint32_t storeInUsersFolder = 0;
  bool appDataWorks = true;
  std::string appData = "C:\\Users\\tv\\AppData\\Roaming";
  std::string exePath = "C:\\Host\\host.exe";
  std::string commandLineText = "\"C:\\Host\\host.exe\"";

  // Existing folders, without trailing backslash.
  std::set<std::string> folders = {"C:", "C:\\Host", "C:\\Users", "C:\\Users\\tv", "C:\\Users\\tv\\AppData",
                                   "C:\\Users\\tv\\AppData\\Roaming", "C:\\Users\\tv\\AppData\\Roaming\\Quorvane"};
  std::map<std::string, std::vector<uint8_t>> files;
  std::set<std::string> unreadable;      // exist, but cannot be opened or read
  bool readReportsAbsent = false;        // readWholeFile says Absent, whatever exists
  bool failWriteNewFile = false;         // e.g. a full disk
  std::deque<uint32_t> replaceErrors;    // returned by successive replaceFile calls
  uint32_t replaceAlwaysFails = 0;       // nonzero: every replaceFile returns it

  // ---- observations
  std::vector<std::string> calls;
  std::vector<uint32_t> versionSizes;
  int writeNewFileCalls = 0;
  int replaceFileCalls = 0;
  int sleeps = 0;
  uint32_t sleptMs = 0;

  static std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
  bool exists(const std::string& path) const { return files.count(path) != 0; }
  std::string fileText(const std::string& path) const {
    auto it = files.find(path);
    return it == files.end() ? std::string() : toText(it->second);
  }
  int callsNamed(const std::string& prefix) const {
    int n = 0;
    for (const auto& call : calls) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  // ---- SettingsOs
  bool getVersion(OsVersion& out, uint32_t structSize) override {
    calls.push_back("getVersion " + std::to_string(structSize));
    versionSizes.push_back(structSize);
    const bool works = structSize == 156 ? extendedVersionWorks : plainVersionWorks;
    if (works) out = version;
    return works;
  }
  uint32_t readStoreInUsersFolder() override {
    calls.push_back("readStoreInUsersFolder");
    return storeInUsersFolder;
  }
  bool getAppDataFolder(std::string& out) override {
    calls.push_back("getAppDataFolder");
    if (appDataWorks) out = appData;
    return appDataWorks;
  }
  std::string hostExePath() override {
    calls.push_back("hostExePath");
    return exePath;
  }
  std::string commandLine() override {
    calls.push_back("commandLine");
    return commandLineText;
  }
  void createDirectory(const std::string& path) override {
    calls.push_back("createDirectory " + path);
    std::string folder = path;
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    if (folders.count(parentOf(folder)) != 0) folders.insert(folder);
  }
  FileRead readWholeFile(const std::string& path, std::vector<uint8_t>& out) override {
    calls.push_back("readWholeFile " + path);
    out.clear();
    if (readReportsAbsent) return FileRead::Absent;
    if (unreadable.count(path) != 0) return FileRead::Unreadable;
    auto it = files.find(path);
    if (it != files.end()) {
      out = it->second;
      return FileRead::Ok;
    }
    if (folders.count(parentOf(path)) == 0) return FileRead::Absent;
    files[path];  // created empty
    return FileRead::Ok;
  }
  bool writeNewFile(const std::string& path, std::span<const uint8_t> bytes) override {
    calls.push_back("writeNewFile " + path);
    ++writeNewFileCalls;
    if (failWriteNewFile || folders.count(parentOf(path)) == 0 || unreadable.count(path) != 0) {
      files.erase(path);
      return false;
    }
    files[path].assign(bytes.begin(), bytes.end());
    return true;
  }
  uint32_t replaceFile(const std::string& source, const std::string& target) override {
    calls.push_back("replaceFile " + source + " -> " + target);
    ++replaceFileCalls;
    if (!replaceErrors.empty()) {
      const uint32_t error = replaceErrors.front();
      replaceErrors.pop_front();
      if (error != 0) return error;
    }
    if (replaceAlwaysFails != 0) return replaceAlwaysFails;
    auto it = files.find(source);
    if (it == files.end()) return 2;  // file not found
    if (unreadable.count(target) != 0) return 5;
    files[target] = it->second;
    files.erase(source);
    return 0;
  }
  bool removeFile(const std::string& path) override {
    calls.push_back("removeFile " + path);
    return files.erase(path) != 0;
  }
  void sleepMs(uint32_t milliseconds) override {
    calls.push_back("sleepMs " + std::to_string(milliseconds));
    ++sleeps;
    sleptMs += milliseconds;
  }
};

}  // namespace qvf::test
