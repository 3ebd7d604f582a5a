// The settings store's view of Windows: the real version, registry, folder,
// command-line and file calls behind the SettingsOs interface.
#pragma once

#include "settings/settings_os.h"

namespace qvf::win32 {

class WindowsSettingsOs final : public SettingsOs {
 public:
  // GetVersionExA with the record's size field set to structSize; false when
  // the call fails or structSize is larger than the extended record.
  bool getVersion(OsVersion& out, uint32_t structSize) override;
  // Reads HKLM "SOFTWARE\Quorvane" StoreInUsersFolder into a 4-byte buffer
  // preset to 0; the key is opened for reading only and never created.
  uint32_t readStoreInUsersFolder() override;
  // SHGetSpecialFolderPathA(CSIDL_APPDATA) without creating the folder.
  bool getAppDataFolder(std::string& out) override;
  // GetModuleFileNameA of the process's executable (260 characters at most).
  std::string hostExePath() override;
  std::string commandLine() override;
  void createDirectory(const std::string& path) override;

  // Opens with OPEN_ALWAYS and no sharing. Absent: the file did not exist and
  // could not be created. Unreadable: something exists at path (a locked file,
  // a file without read rights, a folder) but its bytes could not be read.
  FileRead readWholeFile(const std::string& path, std::vector<uint8_t>& out) override;
  // A read-only file at path is never written over (false), also where the
  // system would allow it (wine running as root).
  bool writeNewFile(const std::string& path, std::span<const uint8_t> bytes) override;
  // MoveFileExA with REPLACE_EXISTING | WRITE_THROUGH; 0 or GetLastError().
  // A read-only target gives 5 (access denied), as on Windows.
  uint32_t replaceFile(const std::string& source, const std::string& target) override;
  bool removeFile(const std::string& path) override;
  void sleepMs(uint32_t milliseconds) override;
};

}  // namespace qvf::win32
