#include "win32/settings_os_win.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "win32/path_buffer.h"
#include "win32/scoped_handle.h"

namespace qvf::win32 {
namespace {

// Larger files are not settings files; reading them whole is not attempted.
constexpr uint64_t kMaxReadSize = 64u * 1024u * 1024u;
// WriteFile and ReadFile are called with at most this many bytes at a time.
constexpr DWORD kIoChunk = 1u << 20;

bool pathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A file the user marked read-only is not written over. Windows refuses such
// writes itself; wine running as root would carry them out.
bool isReadOnlyFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool readAll(HANDLE file, std::vector<uint8_t>& out) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > kMaxReadSize) {
    return false;
  }
  try {
    out.assign(static_cast<size_t>(size.QuadPart), 0);
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  size_t done = 0;
  while (done < out.size()) {
    DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - done, kIoChunk));
    DWORD got = 0;
    if (!ReadFile(file, out.data() + done, want, &got, nullptr)) return false;
    if (got == 0) break;  // the file shrank since its size was taken
    done += got;
  }
  out.resize(done);
  return true;
}

bool writeAll(HANDLE file, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, kIoChunk));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, want, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

}  // namespace

bool WindowsSettingsOs::getVersion(OsVersion& out, uint32_t structSize) {
  OSVERSIONINFOEXA info;
  if (structSize > sizeof(info)) return false;
  std::memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = structSize;
  if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return false;
  out.platformId = info.dwPlatformId;
  out.majorVersion = info.dwMajorVersion;
  out.minorVersion = info.dwMinorVersion;
  static_assert(sizeof(out.csdVersion) == sizeof(info.szCSDVersion));
  std::memcpy(out.csdVersion, info.szCSDVersion, sizeof(out.csdVersion));
  out.csdVersion[sizeof(out.csdVersion) - 1] = '\0';
  return true;
}

uint32_t WindowsSettingsOs::readStoreInUsersFolder() {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane", 0, KEY_READ, &opened) != ERROR_SUCCESS) return 0;
  ScopedRegistryKey key(opened);
  DWORD value = 0;
  DWORD size = sizeof(value);
  // The value's type is not examined; a value longer than 4 bytes fails the
  // query and may have left anything in the buffer, so it counts as 0.
  if (RegQueryValueExA(key.get(), "StoreInUsersFolder", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
      ERROR_SUCCESS) {
    return 0;
  }
  return value;
}

bool WindowsSettingsOs::getAppDataFolder(std::string& out) {
  PathBuffer buffer;
  if (!SHGetSpecialFolderPathA(nullptr, buffer.data(), CSIDL_APPDATA, FALSE)) return false;
  out = buffer.text();
  return true;
}

std::string WindowsSettingsOs::hostExePath() {
  PathBuffer buffer;
  if (GetModuleFileNameA(nullptr, buffer.data(), buffer.capacity()) == 0) return std::string();
  return buffer.text();
}

std::string WindowsSettingsOs::commandLine() {
  const char* line = GetCommandLineA();
  return line != nullptr ? std::string(line) : std::string();
}

void WindowsSettingsOs::createDirectory(const std::string& path) { CreateDirectoryA(path.c_str(), nullptr); }

FileRead WindowsSettingsOs::readWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  ScopedKernelHandle file(
      CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.isValid()) return pathExists(path) ? FileRead::Unreadable : FileRead::Absent;
  if (!readAll(file.get(), out)) {
    out.clear();
    return FileRead::Unreadable;
  }
  return FileRead::Ok;
}

bool WindowsSettingsOs::writeNewFile(const std::string& path, std::span<const uint8_t> bytes) {
  if (isReadOnlyFile(path)) return false;
  ScopedKernelHandle file(
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A failed open created nothing of ours: whatever is at path stays.
  if (!file.isValid()) return false;
  bool ok = writeAll(file.get(), bytes) && FlushFileBuffers(file.get());
  ok = file.close() && ok;
  if (!ok) DeleteFileA(path.c_str());
  return ok;
}

uint32_t WindowsSettingsOs::replaceFile(const std::string& source, const std::string& target) {
  if (isReadOnlyFile(target)) return ERROR_ACCESS_DENIED;
  if (MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  DWORD error = GetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

bool WindowsSettingsOs::removeFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

void WindowsSettingsOs::sleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace qvf::win32
