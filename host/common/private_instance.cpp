/*
 * Sets up and removes a private copy of the host with a plug-in DLL in a fresh temporary folder,
 * and runs a child process in it. createPrivateInstance checks the DLL exists, names the folder
 * after the process id and tick count, then copies this program and the DLL there, removing the
 * folder if a copy fails. runChild hands the child inheritable copies of the given stream handles,
 * waits up to the limit, and kills it when time runs out.
 */
#include "host/common/private_instance.h"

#include <vector>

#include "host/common/console.h"
#include "host/common/files.h"
#include "host/common/text.h"

namespace qvf::host {

bool settingsStoredPerUser() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  HKEY key = nullptr;
  // A missing key counts as settings not stored per user.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorvane", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  LONG status = RegQueryValueExW(key, L"StoreInUsersFolder", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && value != 0;
}

bool createPrivateInstance(const std::wstring& prefix, const std::wstring& hostName, const std::string& dllPath,
                           PrivateInstance* instance, std::string* error) {
  std::wstring widePath = widen(dllPath);
  if (GetFileAttributesW(widePath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    *error = format("%s: %s", dllPath.c_str(), errorText(GetLastError()).c_str());
    return false;
  }
  wchar_t self[MAX_PATH] = {};
  wchar_t temp[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0 || GetTempPathW(MAX_PATH, temp) == 0) {
    *error = "cannot find this program or the temporary folder";
    return false;
  }
  // With temp "C:\Temp\", prefix "qvf", process 1200 and tick 5000 this gives
  // "C:\Temp\qvf-1200-5000\"; CreateDirectoryW fails if the folder already exists, so two runs
  // never share one.
  instance->root = withSlash(temp) + prefix + widen(format("-%lu-%lu\\", GetCurrentProcessId(), GetTickCount()));
  if (!CreateDirectoryW(instance->root.c_str(), nullptr)) {
    *error = format("cannot create %s: %s", toUtf8(instance->root).c_str(), errorText(GetLastError()).c_str());
    return false;
  }
  size_t slash = widePath.find_last_of(L"\\/");
  std::wstring dllName = slash == std::wstring::npos ? widePath : widePath.substr(slash + 1);
  // "QVF_Inverse.dll" gives "QVF_Inverse"; a name without a dot is kept whole, since substr up to
  // npos takes everything.
  instance->dllBaseName = dllName.substr(0, dllName.find_last_of(L'.'));
  instance->hostCopy = instance->root + hostName;
  instance->dllCopy = instance->root + dllName;
  if (!CopyFileW(self, instance->hostCopy.c_str(), FALSE) || !CopyFileW(widePath.c_str(), instance->dllCopy.c_str(), FALSE)) {
    *error = format("cannot set up the private instance: %s", errorText(GetLastError()).c_str());
    // Also undoes a first copy that succeeded before the second failed.
    removePrivateInstance(*instance);
    return false;
  }
  return true;
}

void removePrivateInstance(const PrivateInstance& instance) {
  if (!instance.root.empty()) removeFolder(instance.root);
}

std::wstring quoted(const std::wstring& arg) { return L"\"" + arg + L"\""; }

ChildRun runChild(const std::wstring& program, const std::wstring& commandLine, const std::wstring& folder,
                  HANDLE in, HANDLE out, HANDLE err, DWORD timeoutMs) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE process = GetCurrentProcess();
  HANDLE streams[3] = {in, out, err};
  HANDLE inherited[3] = {nullptr, nullptr, nullptr};
  // Only real handles are duplicated; the rest stay null and the child gets that stream unset.
  for (int i = 0; i < 3; ++i) {
    if (streams[i] != nullptr && streams[i] != INVALID_HANDLE_VALUE) {
      DuplicateHandle(process, streams[i], process, &inherited[i], 0, TRUE, DUPLICATE_SAME_ACCESS);
    }
  }
  startup.hStdInput = inherited[0];
  startup.hStdOutput = inherited[1];
  startup.hStdError = inherited[2];
  PROCESS_INFORMATION child{};
  // CreateProcessW may write into its command line, so it gets a writable NUL-terminated copy.
  std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back(L'\0');
  ChildRun run;
  run.started = CreateProcessW(program.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               folder.c_str(), &startup, &child) != FALSE;
  // Read at once, before CloseHandle below can overwrite the error.
  run.startError = GetLastError();
  // The child holds its own inherited copies now, so the parent's are closed whether or not it
  // started.
  for (HANDLE h : inherited) {
    if (h != nullptr) CloseHandle(h);
  }
  if (!run.started) return run;
  if (WaitForSingleObject(child.hProcess, timeoutMs) == WAIT_TIMEOUT) {
    run.timedOut = true;
    TerminateProcess(child.hProcess, 1);
    // Waits for the forced end so the exit code read next is final.
    WaitForSingleObject(child.hProcess, INFINITE);
  }
  GetExitCodeProcess(child.hProcess, &run.exitCode);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return run;
}

}  // namespace qvf::host
