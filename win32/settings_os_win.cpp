#include "win32/settings_os_win.h"

#include <aclapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "win32/path_buffer.h"
#include "win32/scoped_handle.h"

namespace qvf::win32 {
namespace {

// Larger files are not settings files; reading them whole is not attempted.
constexpr uint64_t kMaxReadSize = 64u * 1024u * 1024u;
// WriteFile and ReadFile are called with at most this many bytes at a time.
constexpr DWORD kIoChunk = 1u << 20;
// The longest path the wide calls hand back.
constexpr DWORD kMaxWidePath = 32768;
// Attributes a user sets on the file that a replace keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD kFullSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Bounds of the short waits for the backup's names.
constexpr int kNameAttempts = 10;
constexpr DWORD kNameRetryMs = 5;

DWORD attributesOf(const std::string& path) { return GetFileAttributesW(toWide(path).c_str()); }

bool pathExists(const std::string& path) { return attributesOf(path) != INVALID_FILE_ATTRIBUTES; }

// A file the user marked read-only is not written over. Windows refuses such
// writes itself; wine running as root would carry them out.
bool readOnlyFile(const std::string& path) {
  const DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool isSharingError(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// GetLastError, never 0 after a reported failure.
uint32_t lastError() {
  const DWORD error = GetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

// True when another handle holds the file without sharing. Some ReplaceFileW
// implementations report such a target as missing (wine: error 2).
bool heldByAnotherHandle(const std::string& path) {
  ScopedKernelHandle probe(
      CreateFileW(toWide(path).c_str(), GENERIC_READ, kFullSharing, nullptr, OPEN_EXISTING, 0, nullptr));
  return !probe.isValid() && isSharingError(GetLastError());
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

// The file holds exactly bytes afterwards, flushed; false on any failure.
bool writeFromStart(HANDLE file, std::span<const uint8_t> bytes) {
  LARGE_INTEGER start{};
  return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && writeAll(file, bytes) && SetEndOfFile(file) &&
         FlushFileBuffers(file);
}

// Gives to the file at path the access rights of the file at from, where from
// carries rights of its own (explicit entries or a protected list); rights it
// only inherits from the folder the new file inherits the same way already.
void copyAccessRights(const std::wstring& from, const std::wstring& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  const bool isProtected = (control & SE_DACL_PROTECTED) != 0;
  bool explicitEntries = false;
  ACL_SIZE_INFORMATION size{};
  if (dacl != nullptr && GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation)) {
    for (DWORD i = 0; i < size.AceCount && !explicitEntries; ++i) {
      ACE_HEADER* ace = nullptr;
      if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && (ace->AceFlags & INHERITED_ACE) == 0) explicitEntries = true;
    }
  }
  if (isProtected || explicitEntries) {
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION | (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
  }
  LocalFree(descriptor);
}

// Calls step until it succeeds or fails for another reason than a sharing
// violation, a few times over a few milliseconds: a second host moving its
// own name of the same old file holds that file for a moment.
template <class Step>
bool whileShared(Step step) {
  for (int attempt = 1;; ++attempt) {
    if (step()) return true;
    if (!isSharingError(GetLastError()) || attempt >= kNameAttempts) return false;
    Sleep(kNameRetryMs);
  }
}

// Gives the file at target the second name staging: a hard link, or a copy
// where the file system has no links. False when neither could be made.
bool secondName(const std::wstring& target, const std::wstring& staging) {
  DeleteFileW(staging.c_str());
  return CreateHardLinkW(staging.c_str(), target.c_str(), nullptr) ||
         CopyFileW(target.c_str(), staging.c_str(), FALSE);
}

// "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share".
std::wstring withoutLongPrefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

std::wstring toWide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string toUtf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::string moduleFilePath(HMODULE module) {
  // The buffer grows until the whole path fits (the call truncates silently).
  for (DWORD capacity = MAX_PATH; capacity <= kMaxWidePath; capacity *= 2) {
    std::wstring buffer(capacity, L'\0');
    const DWORD length = GetModuleFileNameW(module, buffer.data(), capacity);
    if (length == 0) return std::string();
    if (length < capacity) {
      buffer.resize(length);
      return toUtf8(buffer);
    }
  }
  return std::string();
}

std::string moduleFileBaseName(HMODULE module) {
  std::string name = moduleFilePath(module);
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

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
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorvane", 0, KEY_READ, &opened) != ERROR_SUCCESS) return 0;
  ScopedRegistryKey key(opened);
  DWORD value = 0;
  DWORD size = sizeof(value);
  // The value's type is not examined; a value longer than 4 bytes fails the
  // query and may have left anything in the buffer, so it counts as 0.
  if (RegQueryValueExW(key.get(), L"StoreInUsersFolder", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                       &size) != ERROR_SUCCESS) {
    return 0;
  }
  return value;
}

bool WindowsSettingsOs::getAppDataFolder(std::string& out) {
  PathBuffer buffer;
  if (!SHGetSpecialFolderPathW(nullptr, buffer.data(), CSIDL_APPDATA, FALSE)) return false;
  out = toUtf8(buffer.text());
  return true;
}

std::string WindowsSettingsOs::hostExePath() { return moduleFilePath(nullptr); }

std::string WindowsSettingsOs::commandLine() {
  const wchar_t* line = GetCommandLineW();
  return line != nullptr ? toUtf8(line) : std::string();
}

void WindowsSettingsOs::createDirectory(const std::string& path) { CreateDirectoryW(toWide(path).c_str(), nullptr); }

FileRead WindowsSettingsOs::readWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  ScopedKernelHandle file(
      CreateFileW(toWide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.isValid()) {
    if (isSharingError(GetLastError())) return FileRead::Locked;
    return pathExists(path) ? FileRead::Unreadable : FileRead::Absent;
  }
  if (!readAll(file.get(), out)) {
    const DWORD error = GetLastError();
    out.clear();
    return isSharingError(error) ? FileRead::Locked : FileRead::Unreadable;
  }
  return FileRead::Ok;
}

uint32_t WindowsSettingsOs::writeNewFile(const std::string& path, std::span<const uint8_t> bytes) {
  if (readOnlyFile(path)) return ERROR_ACCESS_DENIED;
  const std::wstring widePath = toWide(path);
  ScopedKernelHandle file(
      CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A failed open created nothing of ours: whatever is at path stays.
  if (!file.isValid()) return lastError();
  uint32_t error = 0;
  if (!writeAll(file.get(), bytes) || !FlushFileBuffers(file.get())) error = lastError();
  if (!file.close() && error == 0) error = lastError();
  if (error != 0) DeleteFileW(widePath.c_str());
  return error;
}

uint32_t WindowsSettingsOs::replaceFile(const std::string& source, const std::string& target,
                                        const std::string& backup) {
  if (readOnlyFile(target)) return ERROR_ACCESS_DENIED;
  const std::wstring wideSource = toWide(source), wideTarget = toWide(target), wideBackup = toWide(backup);
  const DWORD before = GetFileAttributesW(wideTarget.c_str());
  // A folder in the file's place is never replaced.
  if (before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_DIRECTORY) != 0) return ERROR_ACCESS_DENIED;
  // Held by another handle: nothing is touched, the caller may come back.
  if (before != INVALID_FILE_ATTRIBUTES && heldByAnotherHandle(target)) return ERROR_SHARING_VIOLATION;

  // The new file takes on what the user gave the old one, and the old file
  // gets a second name that becomes the backup once the new one is in place.
  const std::wstring staging = wideSource + L".bak";
  bool staged = false;
  if (before != INVALID_FILE_ATTRIBUTES) {
    copyAccessRights(wideTarget, wideSource);
    if ((before & kKeptAttributes) != 0) SetFileAttributesW(wideSource.c_str(), before & kKeptAttributes);
    staged = secondName(wideTarget, staging);
  }
  // One rename puts the new file in place: the settings file exists, old or
  // new, at every moment, also when the host is killed right here.
  if (MoveFileExW(wideSource.c_str(), wideTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    if (staged) {
      whileShared([&] { return MoveFileExW(staging.c_str(), wideBackup.c_str(), MOVEFILE_REPLACE_EXISTING); });
      // A rename onto another name of the same file (a second host's backup of
      // the same old file) succeeds and leaves both names: ours goes.
      if (GetFileAttributesW(staging.c_str()) != INVALID_FILE_ATTRIBUTES) {
        whileShared([&] { return DeleteFileW(staging.c_str()); });
      }
    }
    return 0;
  }
  const uint32_t error = lastError();
  if (staged) whileShared([&] { return DeleteFileW(staging.c_str()); });
  // Our own checks passed (no read-only file, no folder): a denial now comes
  // from another process replacing the same file at this moment, and passes.
  if (isSharingError(error) || error == ERROR_ACCESS_DENIED || heldByAnotherHandle(target)) {
    return ERROR_SHARING_VIOLATION;
  }
  return error;
}

uint32_t WindowsSettingsOs::rewriteInPlace(const std::string& path, std::span<const uint8_t> bytes) {
  if (readOnlyFile(path)) return ERROR_ACCESS_DENIED;
  ScopedKernelHandle file(CreateFileW(toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.isValid()) return lastError();
  std::vector<uint8_t> old;
  if (!readAll(file.get(), old)) return lastError();
  if (writeFromStart(file.get(), bytes)) return file.close() ? 0 : lastError();
  const uint32_t error = lastError();
  writeFromStart(file.get(), old);
  return error;
}

std::string WindowsSettingsOs::resolveLinks(const std::string& path) {
  const std::wstring widePath = toWide(path);
  ScopedKernelHandle file(CreateFileW(widePath.c_str(), FILE_READ_ATTRIBUTES, kFullSharing, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.isValid()) return path;
  std::wstring buffer(kMaxWidePath, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(file.get(), buffer.data(), kMaxWidePath, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= kMaxWidePath) return path;
  buffer.resize(length);
  const std::wstring finalPath = withoutLongPrefix(buffer);
  if (CompareStringOrdinal(finalPath.c_str(), -1, widePath.c_str(), -1, TRUE) == CSTR_EQUAL) return path;
  return toUtf8(finalPath);
}

std::vector<std::string> WindowsSettingsOs::listFiles(const std::string& folder, const std::string& prefix,
                                                      const std::string& suffix) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(toWide(folder + prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string name = toUtf8(found.cFileName);
    // The pattern also matches short 8.3 names: the long name decides.
    if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

bool WindowsSettingsOs::isReadOnlyFile(const std::string& path) { return readOnlyFile(path); }

// Converts on the stack where the path fits: removing a temporary file must
// work also when no memory is left (it is what a failed save cleans up).
bool WindowsSettingsOs::removeFile(const std::string& path) {
  wchar_t widePath[1024];
  if (!path.empty() && path.size() < std::size(widePath) &&
      MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, widePath, static_cast<int>(std::size(widePath))) > 0) {
    return DeleteFileW(widePath) != 0;
  }
  return DeleteFileW(toWide(path).c_str()) != 0;
}

uint32_t WindowsSettingsOs::currentProcessId() { return GetCurrentProcessId(); }

bool WindowsSettingsOs::writerAlive(uint32_t pid, const std::string& path) {
  HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
  // Systems before Vista know only the full query right.
  if (opened == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
    opened = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid);
  }
  if (opened == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // exists, but not ours to look at
  ScopedKernelHandle process(opened);
  if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return false;  // has ended
  FILETIME created{}, exited{}, kernel{}, user{};
  WIN32_FILE_ATTRIBUTE_DATA file{};
  if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user) ||
      !GetFileAttributesExW(toWide(path).c_str(), GetFileExInfoStandard, &file)) {
    return true;
  }
  return CompareFileTime(&created, &file.ftLastWriteTime) <= 0;
}

void WindowsSettingsOs::sleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace qvf::win32
