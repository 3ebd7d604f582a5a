/*
 * Reads small files whole from a path or from standard input, writes text files in one piece, and
 * copies or removes folder trees by walking them with FindFirstFileW and recursing into
 * subfolders. openForReading tells readWholeFile whether it owns the handle, so only handles it
 * opened are closed and standard input stays open. Failures come back as false with a one-line
 * reason in *error, except removal, which goes on past whatever it cannot delete.
 */
#include "host/common/files.h"

#include <windows.h>

#include "host/common/console.h"
#include "host/common/text.h"

namespace qvf::host {
namespace {

// 16 MiB, 16,777,216 bytes; readWholeFile stops once the bytes read pass it.
constexpr size_t kMaxWholeFile = size_t{16} << 20;

// Searches list the folder's own "." and ".." entries; skipping them keeps the recursive walks
// from looping on the folder or climbing to its parent.
bool isDots(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

// The file to read, or standard input for "-"; false with the reason.
bool openForReading(const std::string& path, HANDLE* handle, bool* owned, std::string* error) {
  *owned = false;
  if (path == "-") {
    *handle = GetStdHandle(STD_INPUT_HANDLE);
    if (*handle == nullptr || *handle == INVALID_HANDLE_VALUE) {
      *error = "there is no standard input";
      return false;
    }
    // A console would block waiting for typed input, so it is refused rather than read.
    if (isConsole(*handle)) {
      *error = "standard input is a console; pipe the file in or name it";
      return false;
    }
    return true;
  }
  *handle = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (*handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // CreateFileW fails on a folder, so the attributes are read to tell that case apart and give
    // it its own reason.
    DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      *error = format("%s: is a folder, not a file", path.c_str());
    } else {
      *error = format("%s: %s", path.c_str(), errorText(code).c_str());
    }
    return false;
  }
  *owned = true;
  return true;
}

}  // namespace

bool readWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool owned = false;
  if (!openForReading(path, &handle, &owned, error)) return false;
  const std::string name = path == "-" ? "standard input" : path;
  bytes->clear();
  std::string chunk(64 * 1024, '\0');
  bool ok = true;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(handle, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr)) {
      DWORD code = GetLastError();
      // A pipe whose writer has closed reports ERROR_BROKEN_PIPE instead of a zero-byte read, so
      // that ends the input like end of file.
      if (code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF) {
        *error = format("reading %s: %s", name.c_str(), errorText(code).c_str());
        ok = false;
      }
      break;
    }
    if (n == 0) break;
    bytes->append(chunk.data(), n);
    // Checked after appending, so the bytes can pass the limit by up to one 64 KB chunk before
    // reading stops.
    if (bytes->size() > kMaxWholeFile) {
      *error = format("%s is larger than 16 MB", path.c_str());
      ok = false;
      break;
    }
  }
  if (owned) CloseHandle(handle);
  return ok;
}

bool writeTextFile(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  // CloseHandle is evaluated first and always, so the file is closed even when the write failed.
  return CloseHandle(file) && ok;
}

std::wstring withSlash(const std::wstring& folder) {
  return folder.empty() || folder.back() == L'\\' || folder.back() == L'/' ? folder : folder + L"\\";
}

bool copyFolderInto(const std::wstring& from, const std::wstring& to, std::string* error) {
  const std::wstring source = withSlash(from);
  const std::wstring target = withSlash(to);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((source + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    *error = format("%s: %s", toUtf8(from).c_str(), errorText(GetLastError()).c_str());
    return false;
  }
  bool ok = true;
  // A continue inside this do-while jumps to the while condition, so FindNextFileW still advances
  // past skipped entries.
  do {
    if (isDots(found.cFileName)) continue;
    std::wstring path = source + found.cFileName;
    std::wstring copy = target + found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CreateDirectoryW(copy.c_str(), nullptr);
      // The subfolder's result replaces ok, so the first failure anywhere below ends the walk of
      // every folder above it.
      ok = copyFolderInto(path, copy, error);
    } else if (!CopyFileW(path.c_str(), copy.c_str(), FALSE)) {
      *error = format("cannot copy %s: %s", toUtf8(path).c_str(), errorText(GetLastError()).c_str());
      ok = false;
    }
  } while (ok && FindNextFileW(search, &found));
  FindClose(search);
  return ok;
}

void removeFile(const std::wstring& path) {
  // Clearing the read-only attribute first lets DeleteFileW remove read-only files; failures of
  // either call are ignored.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path.c_str());
}

void removeFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (isDots(found.cFileName)) continue;
      std::wstring path = folder + found.cFileName;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        removeFolder(path + L"\\");
      } else {
        removeFile(path);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // The same for the folder itself, so a read-only folder can be removed once it is empty.
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_DIRECTORY);
  RemoveDirectoryW(folder.c_str());
}

}  // namespace qvf::host
