// The one interface through which the settings store reaches the operating
// system: version, registry, folders, command line and files. win32/ implements
// it with the real Windows calls; the tests use a fake.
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
  Unreadable,  // exists but could not be opened or read (locked, no rights, a directory)
};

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
  // them to the disk. On any failure the partial file is removed; false.
  virtual bool writeNewFile(const std::string& path, std::span<const uint8_t> bytes) = 0;
  // Replaces target with source (MoveFileEx with REPLACE_EXISTING). Returns 0 on
  // success, else the system error code (5 = access denied, 32 = sharing).
  virtual uint32_t replaceFile(const std::string& source, const std::string& target) = 0;
  // Deletes a file; false when it could not be deleted or did not exist.
  virtual bool removeFile(const std::string& path) = 0;
  virtual void sleepMs(uint32_t milliseconds) = 0;
};

}  // namespace qvf
