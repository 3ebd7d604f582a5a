// The settings store's view of Windows: the real version, registry, folder,
// command-line, file and process calls behind the SettingsOs interface. Paths
// arrive and leave as UTF-8 and meet Windows only as UTF-16 (wide calls).
#pragma once

#include <windows.h>

#include <string>

#include "settings/settings_os.h"

namespace qvf::win32 {

// UTF-8 <-> UTF-16 for paths and texts at the Windows boundary. Invalid
// sequences become U+FFFD; an empty input gives an empty result.
std::wstring toWide(const std::string& utf8);
std::string toUtf8(const std::wstring& wide);

// Full path of a module (nullptr: the process's executable) in UTF-8, of any
// length the system allows; empty on failure.
std::string moduleFilePath(HMODULE module);
// That module's file name without folder and extension, in UTF-8
// ("QVF_Inverse"); empty on failure.
std::string moduleFileBaseName(HMODULE module);

class WindowsSettingsOs final : public SettingsOs {
 public:
  // GetVersionExA with the record's size field set to structSize; false when
  // the call fails or structSize is larger than the extended record.
  bool getVersion(OsVersion& out, uint32_t structSize) override;
  // Reads HKLM "SOFTWARE\Quorvane" StoreInUsersFolder into a 4-byte buffer
  // preset to 0; the key is opened for reading only and never created.
  uint32_t readStoreInUsersFolder() override;
  // SHGetSpecialFolderPathW(CSIDL_APPDATA) without creating the folder.
  bool getAppDataFolder(std::string& out) override;
  // GetModuleFileNameW of the process's executable.
  std::string hostExePath() override;
  // GetCommandLineW.
  std::string commandLine() override;
  void createDirectory(const std::string& path) override;

  // Opens with OPEN_ALWAYS and no sharing. Absent: the file did not exist and
  // could not be created. Locked: another handle holds it without sharing.
  // Unreadable: something exists at path (a file without read rights, a
  // folder, a file over 64 MB) but its bytes could not be read.
  FileRead readWholeFile(const std::string& path, std::vector<uint8_t>& out) override;
  // A read-only file at path is never written over (5), also where the
  // system would allow it (wine running as root).
  uint32_t writeNewFile(const std::string& path, std::span<const uint8_t> bytes) override;
  // The new file first takes on the old one's hidden, system and not-indexed
  // attributes and its own access rights (explicit entries or a protected
  // list), and the old file gets the second name source + ".bak" (a copy,
  // none for an empty file); then one MoveFileExW rename
  // (REPLACE_EXISTING, WRITE_THROUGH) puts the new file in place, and the
  // second name replaces backup. ReplaceFileW is not used: with or without a
  // backup name it moves the old file away before the new one takes its name
  // (documented for Windows, seen under wine), so a host killed in between
  // would leave no settings file. A missing target takes the new file's name.
  // A read-only target or a folder gives 5 before anything is tried; a target
  // another handle holds gives 32, also before anything is touched. A rename
  // denied for about 50 ms gives 5 (the user may write the file but not
  // rename over it), the copy removed again.
  uint32_t replaceFile(const std::string& source, const std::string& target, const std::string& backup) override;
  uint32_t rewriteInPlace(const std::string& path, std::span<const uint8_t> bytes) override;
  // GetFinalPathNameByHandleW of the opened file, without the "\\?\" prefix;
  // path itself when that names the same file by the same text.
  std::string resolveLinks(const std::string& path) override;
  std::vector<std::string> listFiles(const std::string& folder, const std::string& prefix,
                                     const std::string& suffix) override;
  bool isReadOnlyFile(const std::string& path) override;
  bool removeFile(const std::string& path) override;
  bool pathExists(const std::string& path) override;

  uint32_t currentProcessId() override;
  // OpenProcess + GetProcessTimes against the file's last write time. A
  // process that exists but cannot be queried counts as alive.
  bool writerAlive(uint32_t pid, const std::string& path) override;
  // OpenProcess, and whether it has ended.
  bool processRunning(uint32_t pid) override;
  void sleepMs(uint32_t milliseconds) override;
};

}  // namespace qvf::win32
