// The folder a test program runs from plays the host's installation folder:
// the plug-in keeps its settings in "Plugins\<module>.ini" beside the host's
// executable. Test programs that use it run through run_in_host_folder.sh,
// which gives every run a fresh folder of its own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace qvf::test {

// Folder of the running program, with its trailing backslash.
inline std::string hostFolder() {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, n < MAX_PATH ? n : 0);
  size_t slash = text.find_last_of('\\');
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

inline std::string pluginsFolder() { return hostFolder() + "Plugins\\"; }

// Where the shipped module keeps its settings for this host.
inline std::string settingsFilePath() { return pluginsFolder() + "QVF_Inverse.ini"; }

inline bool fileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Writes text as the whole file (created or truncated); false on any failure.
inline bool writeFileText(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  return CloseHandle(file) && ok;
}

// Reads the whole file; false when it cannot be opened or read.
inline bool readFileText(const std::string& path, std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  text.clear();
  char chunk[4096];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, chunk, sizeof(chunk), &got, nullptr) != 0) && got > 0) text.append(chunk, got);
  CloseHandle(file);
  return ok;
}

inline std::string readFileOrEmpty(const std::string& path) {
  std::string text;
  readFileText(path, text);
  return text;
}

// Last-write time of a file as one number; 0 when it cannot be read.
inline uint64_t lastWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// Empties the Plugins folder of this host (files only, one level) and removes
// it, so a test starts as on a fresh installation.
inline void clearPluginsFolder() {
  std::string folder = pluginsFolder();
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      std::string path = folder + found.cFileName;
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(path.c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

// Writes the settings file of this host, creating the Plugins folder.
inline bool writeSettingsFile(const std::string& text) {
  CreateDirectoryA(pluginsFolder().c_str(), nullptr);
  return writeFileText(settingsFilePath(), text);
}

// Settings text with Common mode on and the given COMMON switches.
inline std::string commonSettingsText(uint32_t hMirror, uint32_t vMirror, uint32_t invColor) {
  return "[SETTINGS]\r\nCommon=1\r\n[COMMON]\r\nHMirror=" + std::to_string(hMirror) +
         "\r\nVMirror=" + std::to_string(vMirror) + "\r\nInvColor=" + std::to_string(invColor) + "\r\n";
}

}  // namespace qvf::test
