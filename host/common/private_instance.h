// A private installation of the host: a temporary folder holding copies of
// this program and of a plug-in DLL (plus whatever the caller adds), so that
// the plug-in's settings file, which lives beside the host's executable
// ("Plugins\<module>.ini"), is the instance's own and the user's settings are
// neither read nor written.
#pragma once

#include <windows.h>

#include <string>

namespace qvf::host {

struct PrivateInstance {
  std::wstring root;      // the folder, with its trailing backslash
  std::wstring hostCopy;  // root + the host's name
  std::wstring dllCopy;   // root + the DLL's file name
  std::wstring dllBaseName;  // the DLL's file name without extension
};

// True when HKLM\SOFTWARE\Quorvane StoreInUsersFolder is nonzero: plug-in
// settings then live in the user's profile, where no private instance can
// keep them apart.
bool settingsStoredPerUser();

// Creates "<temp>\<prefix>-<process>-<tick>\" with a copy of this program
// named hostName and a copy of the DLL. False with a one-line reason (nothing
// is left behind then).
bool createPrivateInstance(const std::wstring& prefix, const std::wstring& hostName, const std::string& dllPath,
                           PrivateInstance* instance, std::string* error);

// Removes the instance's folder with everything in it.
void removePrivateInstance(const PrivateInstance& instance);

std::wstring quoted(const std::wstring& arg);

struct ChildRun {
  bool started = false;
  bool timedOut = false;  // ended by force after the time allowed
  DWORD exitCode = 0;
  DWORD startError = 0;
};

// Runs `program` with `commandLine` in `folder`, its standard streams set to
// the given handles (inheritable copies are made; null leaves a stream
// closed), and waits for it at most timeoutMs (INFINITE for no limit).
ChildRun runChild(const std::wstring& program, const std::wstring& commandLine, const std::wstring& folder,
                  HANDLE in, HANDLE out, HANDLE err, DWORD timeoutMs);

}  // namespace qvf::host
