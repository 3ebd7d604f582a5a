#include "host/common/crash_report.h"

#include <windows.h>

#include <csignal>
#include <initializer_list>
#include <cstdio>

namespace qvf::host {
namespace {

// The innermost PluginCall of each thread, in a system TLS slot: the
// compiler's thread_local lives in blocks on the heap, which a plug-in that
// writes past its buffers damages, and the report must still read it.
DWORD callSlot() {
  static const DWORD slot = TlsAlloc();
  return slot;
}

// The last call into the plug-in that returned, on any thread: heap damage
// it did shows only later, in whatever code uses the heap next.
const char* volatile gLastReturned = nullptr;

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

constexpr DWORD kHeapCorruption = 0xC0000374;

void describeCode(const EXCEPTION_RECORD* record, char* text, size_t size) {
  const ULONG_PTR* info = record->ExceptionInformation;
  switch (record->ExceptionCode) {
    case kHeapCorruption:
      std::snprintf(text, size, "heap corruption");
      return;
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

void describeCall(const PluginCall* call, char* text, size_t size) {
  if (call == nullptr) {
    std::snprintf(text, size, "the host itself (not inside a plug-in call)");
  } else if (call->frame() >= 0) {
    std::snprintf(text, size, "the plug-in (%s, frame %lld)", call->what(), static_cast<long long>(call->frame()));
  } else {
    std::snprintf(text, size, "the plug-in (%s)", call->what());
  }
}

const PluginCall* currentCall() { return static_cast<const PluginCall*>(TlsGetValue(callSlot())); }

// True when the crash is the heap's own: its corruption status, or a fault
// outside any plug-in call inside the system's heap code (ntdll.dll) or the
// C runtime's allocator above it.
bool heapCrash(const EXCEPTION_RECORD* record, const char* where) {
  if (record->ExceptionCode == kHeapCorruption) return true;
  if (currentCall() != nullptr) return false;
  for (const char* module : {"ntdll.dll+", "msvcrt.dll+", "ucrtbase.dll+"}) {
    const int length = lstrlenA(module);
    if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, where, length, module, length) == CSTR_EQUAL) return true;
  }
  return false;
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* pointers) {
  char what[160];
  char code[160];
  char where[MAX_PATH + 32];
  char line[640];
  describeCall(currentCall(), what, sizeof(what));
  describeCode(pointers->ExceptionRecord, code, sizeof(code));
  describeAddress(pointers->ExceptionRecord->ExceptionAddress, where, sizeof(where));
  const char* lastReturned = gLastReturned;
  if (lastReturned != nullptr && heapCrash(pointers->ExceptionRecord, where)) {
    std::snprintf(line, sizeof(line),
                  "qvf-host: heap damage found after calls into the plug-in (the last: %s): the plug-in most likely "
                  "wrote outside a block of memory, and the system's heap code crashed on it later (%s at %s)\n",
                  lastReturned, code, where);
  } else {
    std::snprintf(line, sizeof(line), "qvf-host: crash in %s: %s at %s\n", what, code, where);
  }
  writeReport(line);
  // Nothing of the crashed module may run again (no DLL detach, no static
  // destructors), so the process ends here rather than through exit().
  TerminateProcess(GetCurrentProcess(), kExitCrash);
  return EXCEPTION_EXECUTE_HANDLER;
}

void onAbort(int) {
  char what[160];
  char line[256];
  describeCall(currentCall(), what, sizeof(what));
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

PluginCall::PluginCall(const char* what, int64_t frame)
    : what_(what), frame_(frame), previous_(static_cast<PluginCall*>(TlsGetValue(callSlot()))) {
  TlsSetValue(callSlot(), this);
}

PluginCall::~PluginCall() {
  gLastReturned = what_;
  TlsSetValue(callSlot(), previous_);
}

}  // namespace qvf::host
