// The one interface through which the settings store reaches the operating
// system: version, registry, folders, command line, files and processes.
// win32/ implements it with the real Windows calls; the tests use a fake.
//
// Every path and text crossing this interface is UTF-8. The Windows side
// converts to UTF-16 at its boundary and uses the wide calls only, so install
// and user folders named outside the ANSI code page work; the settings file's
// own content is bytes and is never converted.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qvf {

// The fields of the OS version record that classify the running system.
struct OsVersion {
  uint32_t platformId = 0;
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  char csdVersion[128] = {};
};

// Outcome of reading the settings file at load.
enum class FileRead {
  Ok,          // read whole (a file that did not exist was created empty: Ok, no bytes)
  Absent,      // did not exist and could not be created (e.g. its folder is missing)
  Locked,      // exists, but another process holds it open without sharing: may pass soon
  Unreadable,  // exists but could not be opened or read (no rights, a directory, too large)
};

// System error codes the store tells apart.
inline constexpr uint32_t kOsErrorPathNotFound = 3;
inline constexpr uint32_t kOsErrorAccessDenied = 5;
inline constexpr uint32_t kOsErrorWriteProtect = 19;
inline constexpr uint32_t kOsErrorSharingViolation = 32;

class SettingsOs {
 public:
  virtual ~SettingsOs() = default;

  // GetVersionExA with a record of structSize bytes (156 = extended, 148 = plain).
  virtual bool getVersion(OsVersion& out, uint32_t structSize) = 0;
  // HKLM "SOFTWARE\Quorvane" value StoreInUsersFolder, read-only, 4 bytes;
  // 0 when the key or value is missing or unreadable.
  virtual uint32_t readStoreInUsersFolder() = 0;
  // The per-user application-data folder (no trailing backslash); false on failure.
  virtual bool getAppDataFolder(std::string& out) = 0;
  // Full path of the host process's executable.
  virtual std::string hostExePath() = 0;
  // The host process's command line as typed.
  virtual std::string commandLine() = 0;
  // Creates one folder (its parent must exist); the result is not needed.
  virtual void createDirectory(const std::string& path) = 0;

  // Opens the file for reading without sharing, creating it empty when it does
  // not exist and never truncating it, and reads it whole into out.
  virtual FileRead readWholeFile(const std::string& path, std::vector<uint8_t>& out) = 0;
  // Creates (or truncates) path without sharing, writes all bytes and flushes
  // them to the disk. Returns 0, or the system error code (5 = access denied,
  // e.g. a folder that forbids creating files); on failure nothing written by
  // this call stays at path.
  virtual uint32_t writeNewFile(const std::string& path, std::span<const uint8_t> bytes) = 0;
  // Puts source in target's place in one step (one rename: target exists, old
  // or new, at every moment), keeping target's attributes and access rights;
  // the replaced file becomes backup (an older backup is replaced), by way of
  // the name source + ".bak"; an empty target is no version worth keeping, so
  // it makes no backup and an older backup stays. A missing target is simply
  // created from source. Returns 0, or the system error code: 32 when another
  // process holds target (worth retrying), 5 when target may not be replaced
  // (read-only, or the user may write the file but not rename over it; the
  // denial has lasted a moment already). On failure target and backup are as
  // they were and nothing of this call stays beside them.
  virtual uint32_t replaceFile(const std::string& source, const std::string& target,
                               const std::string& backup) = 0;
  // Rewrites an existing file in place with bytes (opened without sharing,
  // never created), for a folder that forbids creating files beside it. The
  // old bytes are kept in memory and put back when the write fails. Returns 0
  // or the system error code (5 for a read-only file, 32 when it is held).
  virtual uint32_t rewriteInPlace(const std::string& path, std::span<const uint8_t> bytes) = 0;
  // The path of the file path names after following symbolic links; path
  // itself when it is no link or cannot be resolved.
  virtual std::string resolveLinks(const std::string& path) = 0;
  // Names (without folder) of the files in folder whose names begin with
  // prefix and end with suffix.
  virtual std::vector<std::string> listFiles(const std::string& folder, const std::string& prefix,
                                             const std::string& suffix) = 0;
  // True when path is a file marked read-only: no save may replace or write it.
  virtual bool isReadOnlyFile(const std::string& path) = 0;
  // Deletes a file; false when it could not be deleted or did not exist.
  virtual bool removeFile(const std::string& path) = 0;
  // True when something (a file, a folder) exists at path.
  virtual bool pathExists(const std::string& path) = 0;

  // The id of the running process.
  virtual uint32_t currentProcessId() = 0;
  // True when process pid may still be writing path: it runs and started no
  // later than path was last written. A process that started afterwards only
  // reuses the id of the one that wrote path.
  virtual bool writerAlive(uint32_t pid, const std::string& path) = 0;
  // True when process pid still runs (or exists but cannot be queried).
  virtual bool processRunning(uint32_t pid) = 0;
  virtual void sleepMs(uint32_t milliseconds) = 0;
};

}  // namespace qvf
