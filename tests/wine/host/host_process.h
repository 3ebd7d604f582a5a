// Runs qvf-host.exe (or any console program) as a child process with its
// standard streams connected to pipes, and collects what it writes. A child
// that does not end in time is killed and reported as hung.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qvf::test {

struct ProcessResult {
  DWORD exitCode = 0;
  bool hung = false;
  std::string out;
  std::string err;
};

// Quotes one argument the way CommandLineToArgvW splits it again.
inline std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

inline std::wstring widenUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// Collects what the child writes to `pipe` until the pipe's end of stream,
// or until the child has ended and nothing more came for two seconds. The
// second way out is for wine: now and then (under parallel load) a pipe
// never reports its end after the child ended, and a read waiting for it
// would wait for ever (wine cannot cancel it). So the reader only reads
// what is there and otherwise polls, instead of blocking in ReadFile.
inline void drainPipe(HANDLE pipe, std::string* into, HANDLE child) {
  char buffer[65536];
  DWORD quietSince = 0;  // tick count when the child was first seen ended with nothing to read
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return;  // end of stream
    if (available > 0) {
      DWORD got = 0;
      if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof(buffer)), &got, nullptr) || got == 0) return;
      into->append(buffer, got);
      quietSince = 0;
      continue;
    }
    if (WaitForSingleObject(child, 0) == WAIT_OBJECT_0) {
      if (quietSince == 0) quietSince = GetTickCount() | 1;
      if (GetTickCount() - quietSince > 2000) return;
    }
    Sleep(1);
  }
}

// Runs `exe` with UTF-8 arguments in folder `cwd` (empty: the current one),
// feeding `input` to its standard input; environment variables in `env`
// ("NAME=value", "NAME=" for an empty one) replace this process's for the
// child only. `childId`, if given, receives
// the child's process id as soon as it runs.
// With keepInputOpen the standard input stays open (and empty) until the
// child ends, like a pipe whose writer has nothing to say.
inline ProcessResult runProcess(const std::string& exe, const std::vector<std::string>& args, const std::string& input = {},
                                const std::string& cwd = {}, const std::vector<std::string>& env = {},
                                DWORD timeoutMs = 120000, bool keepInputOpen = false,
                                std::atomic<DWORD>* childId = nullptr) {
  ProcessResult result;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  CreatePipe(&inRead, &inWrite, &inheritable, 0);
  CreatePipe(&outRead, &outWrite, &inheritable, 0);
  CreatePipe(&errRead, &errWrite, &inheritable, 0);
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine = quoteArgument(widenUtf8(exe));
  for (const std::string& arg : args) commandLine += L" " + quoteArgument(widenUtf8(arg));
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');

  // Environment block: the extra variables, then this process's others.
  std::vector<wchar_t> block;
  std::vector<std::wstring> replaced;
  for (const std::string& variable : env) {
    std::wstring wide = widenUtf8(variable);
    replaced.push_back(wide.substr(0, wide.find(L'=') + 1));
    block.insert(block.end(), wide.begin(), wide.end());
    block.push_back(L'\0');
  }
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* p = current; *p != L'\0'; p += wcslen(p) + 1) {
    bool isReplaced = false;
    for (const std::wstring& name : replaced) isReplaced = isReplaced || _wcsnicmp(p, name.c_str(), name.size()) == 0;
    if (!isReplaced) block.insert(block.end(), p, p + wcslen(p) + 1);
  }
  FreeEnvironmentStringsW(current);
  block.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION child{};
  std::wstring folder = widenUtf8(cwd);
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                                folder.empty() ? nullptr : folder.c_str(), &startup, &child);
  if (started && childId != nullptr) *childId = child.dwProcessId;
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!started) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    CloseHandle(errRead);
    result.exitCode = 0xFFFFFFFF;
    result.err = "CreateProcess failed";
    return result;
  }
  std::thread feeder([&] {
    if (keepInputOpen) WaitForSingleObject(child.hProcess, INFINITE);
    size_t done = 0;
    DWORD written = 0;
    while (done < input.size() &&
           WriteFile(inWrite, input.data() + done, static_cast<DWORD>(std::min<size_t>(input.size() - done, 65536)),
                     &written, nullptr)) {
      done += written;
    }
    CloseHandle(inWrite);
  });
  std::thread outReader(drainPipe, outRead, &result.out, child.hProcess);
  std::thread errReader(drainPipe, errRead, &result.err, child.hProcess);
  if (WaitForSingleObject(child.hProcess, timeoutMs) == WAIT_TIMEOUT) {
    result.hung = true;
    TerminateProcess(child.hProcess, 99);
    WaitForSingleObject(child.hProcess, INFINITE);
  }
  GetExitCodeProcess(child.hProcess, &result.exitCode);
  feeder.join();
  outReader.join();
  errReader.join();
  CloseHandle(outRead);
  CloseHandle(errRead);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return result;
}

}  // namespace qvf::test
