#include "host/common/crash_report.h"

#include <windows.h>

#include <csignal>
#include <cstdio>

namespace qvf::host {
namespace {

thread_local const char* tCallWhat = nullptr;
thread_local int64_t tCallFrame = -1;

// The report is built in fixed buffers on the stack: the heap may be what
// the crash damaged.
void writeReport(const char* line) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  DWORD mode = 0;
  if (GetFileType(err) == FILE_TYPE_CHAR && GetConsoleMode(err, &mode)) {
    wchar_t wide[1024];
    int n = MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, 1024);
    if (n > 1) WriteConsoleW(err, wide, static_cast<DWORD>(n - 1), &written, nullptr);
    return;
  }
  WriteFile(err, line, static_cast<DWORD>(lstrlenA(line)), &written, nullptr);
}

void describeCode(const EXCEPTION_RECORD* record, char* text, size_t size) {
  const ULONG_PTR* info = record->ExceptionInformation;
  switch (record->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
      std::snprintf(text, size, "access violation %s address 0x%08lX",
                    record->NumberParameters >= 2 && info[0] == 1   ? "writing"
                    : record->NumberParameters >= 2 && info[0] == 8 ? "executing"
                                                                    : "reading",
                    record->NumberParameters >= 2 ? static_cast<unsigned long>(info[1]) : 0UL);
      return;
    case EXCEPTION_STACK_OVERFLOW:
      std::snprintf(text, size, "stack overflow");
      return;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      std::snprintf(text, size, "integer division by zero");
      return;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      std::snprintf(text, size, "illegal instruction");
      return;
    case EXCEPTION_PRIV_INSTRUCTION:
      std::snprintf(text, size, "privileged instruction");
      return;
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      std::snprintf(text, size, "misaligned data access");
      return;
    case EXCEPTION_IN_PAGE_ERROR:
      std::snprintf(text, size, "page could not be read in");
      return;
    default:
      std::snprintf(text, size, "exception 0x%08lX", static_cast<unsigned long>(record->ExceptionCode));
      return;
  }
}

// "QVF_Inverse.dll+0x1234" for the module holding the address.
void describeAddress(const void* address, char* text, size_t size) {
  HMODULE module = nullptr;
  char path[MAX_PATH] = {};
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<const char*>(address), &module) &&
      GetModuleFileNameA(module, path, MAX_PATH) > 0) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
      if (*p == '\\' || *p == '/') name = p + 1;
    }
    std::snprintf(text, size, "%s+0x%lX", name,
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module)));
    return;
  }
  std::snprintf(text, size, "0x%08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
}

void describeCall(char* text, size_t size) {
  if (tCallWhat == nullptr) {
    std::snprintf(text, size, "the host itself (not inside a plug-in call)");
  } else if (tCallFrame >= 0) {
    std::snprintf(text, size, "the plug-in (%s, frame %lld)", tCallWhat, static_cast<long long>(tCallFrame));
  } else {
    std::snprintf(text, size, "the plug-in (%s)", tCallWhat);
  }
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* pointers) {
  char what[160];
  char code[160];
  char where[MAX_PATH + 32];
  char line[640];
  describeCall(what, sizeof(what));
  describeCode(pointers->ExceptionRecord, code, sizeof(code));
  describeAddress(pointers->ExceptionRecord->ExceptionAddress, where, sizeof(where));
  std::snprintf(line, sizeof(line), "qvf-host: crash in %s: %s at %s\n", what, code, where);
  writeReport(line);
  // Nothing of the crashed module may run again (no DLL detach, no static
  // destructors), so the process ends here rather than through exit().
  TerminateProcess(GetCurrentProcess(), kExitCrash);
  return EXCEPTION_EXECUTE_HANDLER;
}

void onAbort(int) {
  char what[160];
  char line[256];
  describeCall(what, sizeof(what));
  std::snprintf(line, sizeof(line), "qvf-host: %s aborted\n", what);
  writeReport(line);
  TerminateProcess(GetCurrentProcess(), kExitCrash);
}

}  // namespace

void installCrashReport() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(onUnhandledException);
  std::signal(SIGABRT, onAbort);
}

PluginCall::PluginCall(const char* what, int64_t frame) : previousWhat_(tCallWhat), previousFrame_(tCallFrame) {
  tCallWhat = what;
  tCallFrame = frame;
}

PluginCall::~PluginCall() {
  tCallWhat = previousWhat_;
  tCallFrame = previousFrame_;
}

}  // namespace qvf::host
