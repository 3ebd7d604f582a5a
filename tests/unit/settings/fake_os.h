// An in-memory stand-in for the settings store's OS interface: files and
// folders in maps, configurable version, registry, folders and command line,
// a log of every call, and switches that make single operations fail.
#pragma once

#include <cstddef>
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
  std::set<std::string> readOnly;        // files marked read-only: never written (5)
  std::map<std::string, int> lockedReads;  // held by another process for that many reads (-1: always)
  std::set<std::string> noCreateFolders;   // folders in which no file can be created (5)
  std::map<std::string, std::string> links;  // symbolic links: link path -> the file it names
  bool readReportsAbsent = false;        // readWholeFile says Absent, whatever exists
  bool failWriteNewFile = false;         // e.g. a full disk (112)
  std::deque<uint32_t> replaceErrors;    // returned by successive replaceFile calls
  uint32_t replaceAlwaysFails = 0;       // nonzero: every replaceFile returns it
  std::deque<uint32_t> inPlaceErrors;    // returned by successive rewriteInPlace calls, file untouched
  bool inPlaceWriteFails = false;        // the in-place write breaks off half-way (old bytes put back)
  uint32_t pid = 4242;                   // this process
  std::set<uint32_t> runningWriters;     // other processes that still run
  // Files last written before their writer's process started: a running
  // process of that id only reuses the id (or the file keeps an old time).
  std::set<std::string> olderThanWriter;

  // ---- observations
  std::vector<std::string> calls;
  std::vector<uint32_t> versionSizes;
  int writeNewFileCalls = 0;
  int replaceFileCalls = 0;
  int rewriteInPlaceCalls = 0;
  // The file's contents seen by the last failed in-place write, half-way.
  std::vector<uint8_t> inPlaceHalfWritten;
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
  // Every file whose name ends in ".tmp": a save's temporary file left behind.
  std::vector<std::string> temporaryFiles() const {
    std::vector<std::string> names;
    for (const auto& [path, bytes] : files) {
      if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".tmp") == 0) names.push_back(path);
    }
    return names;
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
  // The file a path names after following links.
  std::string follow(const std::string& path) const {
    auto it = links.find(path);
    return it == links.end() ? path : it->second;
  }

  FileRead readWholeFile(const std::string& requested, std::vector<uint8_t>& out) override {
    calls.push_back("readWholeFile " + requested);
    out.clear();
    const std::string path = follow(requested);
    if (readReportsAbsent) return FileRead::Absent;
    auto locked = lockedReads.find(path);
    if (locked != lockedReads.end() && locked->second != 0) {
      if (locked->second > 0) --locked->second;
      return FileRead::Locked;
    }
    if (unreadable.count(path) != 0) return FileRead::Unreadable;
    auto it = files.find(path);
    if (it != files.end()) {
      out = it->second;
      return FileRead::Ok;
    }
    if (folders.count(parentOf(path)) == 0 || noCreateFolders.count(parentOf(path)) != 0) return FileRead::Absent;
    files[path];  // created empty
    return FileRead::Ok;
  }
  uint32_t writeNewFile(const std::string& path, std::span<const uint8_t> bytes) override {
    calls.push_back("writeNewFile " + path);
    ++writeNewFileCalls;
    if (readOnly.count(path) != 0) return 5;
    if (noCreateFolders.count(parentOf(path)) != 0 && files.count(path) == 0) return 5;
    if (failWriteNewFile || folders.count(parentOf(path)) == 0 || unreadable.count(path) != 0) {
      files.erase(path);
      return failWriteNewFile ? 112 : 3;
    }
    files[path].assign(bytes.begin(), bytes.end());
    return 0;
  }
  uint32_t replaceFile(const std::string& source, const std::string& target, const std::string& backup) override {
    calls.push_back("replaceFile " + source + " -> " + target + " (" + backup + ")");
    ++replaceFileCalls;
    if (!replaceErrors.empty()) {
      const uint32_t error = replaceErrors.front();
      replaceErrors.pop_front();
      if (error != 0) return error;
    }
    if (replaceAlwaysFails != 0) return replaceAlwaysFails;
    if (readOnly.count(target) != 0) return 5;
    auto it = files.find(source);
    if (it == files.end()) return 2;  // file not found
    if (unreadable.count(target) != 0) return 5;
    // An empty target is no version worth keeping as the backup.
    if (files.count(target) != 0 && !files[target].empty()) files[backup] = files[target];
    files[target] = it->second;
    files.erase(source);
    return 0;
  }
  uint32_t rewriteInPlace(const std::string& path, std::span<const uint8_t> bytes) override {
    calls.push_back("rewriteInPlace " + path);
    ++rewriteInPlaceCalls;
    if (!inPlaceErrors.empty()) {
      const uint32_t error = inPlaceErrors.front();
      inPlaceErrors.pop_front();
      if (error != 0) return error;
    }
    if (readOnly.count(path) != 0 || unreadable.count(path) != 0) return 5;
    auto it = files.find(path);
    if (it == files.end()) return 2;
    if (inPlaceWriteFails) {
      // Half of the new text reached the file before the write broke off;
      // the old bytes kept in memory go back.
      const std::vector<uint8_t> old = it->second;
      it->second.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
      inPlaceHalfWritten = it->second;
      it->second = old;
      return 112;
    }
    it->second.assign(bytes.begin(), bytes.end());
    return 0;
  }
  std::string resolveLinks(const std::string& path) override {
    calls.push_back("resolveLinks " + path);
    return follow(path);
  }
  std::vector<std::string> listFiles(const std::string& folder, const std::string& prefix,
                                     const std::string& suffix) override {
    calls.push_back("listFiles " + folder + prefix + "*" + suffix);
    std::vector<std::string> names;
    for (const auto& [path, bytes] : files) {
      if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) continue;
      const std::string name = path.substr(folder.size());
      if (name.find('\\') != std::string::npos || name.size() < prefix.size() + suffix.size()) continue;
      if (name.compare(0, prefix.size(), prefix) == 0 &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        names.push_back(name);
      }
    }
    return names;
  }
  bool isReadOnlyFile(const std::string& path) override {
    calls.push_back("isReadOnlyFile " + path);
    return readOnly.count(path) != 0;
  }
  bool removeFile(const std::string& path) override {
    calls.push_back("removeFile " + path);
    return files.erase(path) != 0;
  }
  bool pathExists(const std::string& path) override {
    calls.push_back("pathExists " + path);
    std::string folder = path;
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return files.count(follow(path)) != 0 || folders.count(folder) != 0;
  }
  uint32_t currentProcessId() override { return pid; }
  bool writerAlive(uint32_t writer, const std::string& path) override {
    calls.push_back("writerAlive " + std::to_string(writer) + " " + path);
    // This process runs, as the real system would say.
    return (writer == pid || runningWriters.count(writer) != 0) && olderThanWriter.count(path) == 0;
  }
  bool processRunning(uint32_t process) override {
    calls.push_back("processRunning " + std::to_string(process));
    return process == pid || runningWriters.count(process) != 0;
  }
  void sleepMs(uint32_t milliseconds) override {
    calls.push_back("sleepMs " + std::to_string(milliseconds));
    ++sleeps;
    sleptMs += milliseconds;
  }
};

}  // namespace qvf::test
