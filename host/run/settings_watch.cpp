#include "host/run/settings_watch.h"

#include <shlobj.h>

#include "host/common/console.h"
#include "host/common/private_instance.h"
#include "host/common/text.h"

namespace qvf::host {
namespace {

// The folder of this program's executable, with its trailing backslash.
std::wstring hostFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// The folder part of a path, with its trailing backslash.
std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

// True when a new file can be made in `folder` (tried, then removed); a
// folder that does not exist takes one when its parent does.
bool folderTakesNewFile(const std::wstring& folder) {
  const std::wstring name = folder.substr(0, folder.size() - 1);
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    std::wstring parent = folderOf(name);
    return !parent.empty() && folderTakesNewFile(parent);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  std::wstring probe = folder + L"qvf-host-probe-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool hasRecordOf(const std::string& text, int64_t id) {
  const std::string header = "[" + std::to_string(id) + "]";
  for (size_t at = text.find(header); at != std::string::npos; at = text.find(header, at + 1)) {
    if (at == 0 || text[at - 1] == '\n') return true;
  }
  return false;
}

}  // namespace

SettingsWatch::SettingsWatch(const std::string& dllPath, const std::string& instance) {
  std::wstring dll = widen(dllPath);
  std::wstring name = dll.substr(dll.find_last_of(L"\\/") + 1);
  std::wstring base = name.substr(0, name.find_last_of(L'.'));
  // Only what the host can name for sure: an instance of one ASCII character.
  if (base.empty() || instance.size() > 1) return;
  std::wstring below = instance.empty() ? L"" : L"Instances\\" + widen(instance) + L"\\";
  below += L"Plugins\\" + base + L".ini";
  hostFile_ = hostFolder() + below;
  wchar_t appData[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData) == S_OK && appData[0] != 0) {
    perUserFile_ = std::wstring(appData) + L"\\Quorvane\\" + below;
  }
  perUserOnly_ = settingsStoredPerUser();
  watching_ = !perUserOnly_ || !perUserFile_.empty();
}

SettingsWatch::FileState SettingsWatch::stateOf(const std::wstring& path) {
  FileState state;
  if (path.empty()) return state;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  state.readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // A file that is there but cannot be read counts as there.
    state.exists = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return state;
  }
  state.exists = true;
  GetFileTime(file, nullptr, nullptr, &state.written);
  LARGE_INTEGER size{};
  // The settings file is small; a large one is compared by time and size.
  if (GetFileSizeEx(file, &size) && size.QuadPart <= (1 << 20)) {
    state.bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    state.read = state.bytes.empty() || (ReadFile(file, state.bytes.data(), static_cast<DWORD>(state.bytes.size()),
                                                  &got, nullptr) && got == state.bytes.size());
    if (!state.read) state.bytes.clear();
  } else {
    state.bytes = std::to_string(size.QuadPart);
  }
  CloseHandle(file);
  return state;
}

bool SettingsWatch::sameState(const FileState& a, const FileState& b) {
  return a.exists == b.exists && a.bytes == b.bytes && CompareFileTime(&a.written, &b.written) == 0;
}

void SettingsWatch::before() {
  if (!watching_) return;
  hostBefore_ = stateOf(hostFile_);
  perUserBefore_ = stateOf(perUserFile_);
}

std::string SettingsWatch::after(const std::vector<int64_t>& shown) const {
  if (!watching_ || shown.empty()) return "";
  const FileState hostAfter = stateOf(hostFile_);
  const FileState perUserAfter = stateOf(perUserFile_);
  const bool hostChanged = !sameState(hostBefore_, hostAfter);
  const bool perUserChanged = !sameState(perUserBefore_, perUserAfter);
  if (hostChanged || perUserChanged) return "";

  // The file the plug-in read at Init: the per-user one on a machine that
  // keeps settings per user, else the host's, else a per-user one kept
  // there when the host's folder took none.
  const bool perUser = perUserOnly_ || (!hostBefore_.exists && perUserBefore_.exists);
  const FileState& file = perUser ? perUserBefore_ : hostBefore_;
  const std::wstring& path = perUser ? perUserFile_ : hostFile_;
  if (file.exists) {
    // Positive ids only: those the plug-in keeps a record of.
    for (int64_t id : shown) {
      if (id > 0 && file.read && !hasRecordOf(file.bytes, id)) {
        return format("the plug-in's settings were not saved: %s was not written%s (it has no record of channel "
                      "%lld, shown in this run)",
                      toUtf8(path).c_str(), file.readOnly ? ", it is read-only" : "", static_cast<long long>(id));
      }
    }
    return "";
  }
  // No file anywhere, before or after: said only when the host's folder
  // takes no new file (a plug-in that keeps no settings is left alone).
  if (perUserOnly_ || folderTakesNewFile(folderOf(hostFile_))) return "";
  std::string where = toUtf8(hostFile_) + " could not be made (its folder takes no new file)";
  if (!perUserFile_.empty()) where += ", and there is none in " + toUtf8(perUserFile_);
  return "the plug-in's settings were not saved: " + where;
}

}  // namespace qvf::host
