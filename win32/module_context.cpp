#include "win32/module_context.h"

#include <atomic>

#include "win32/settings_os_win.h"

// Placed by the linker at the first byte of the image this code is linked
// into: its address is that module's handle, known without asking the loader.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace qvf::win32 {
namespace {

// The current resource module of each thread, in a TLS slot taken when the
// module loads and given back when it unloads. (A thread_local variable would
// bring in the runtime's TLS emulation, whose per-thread memory outlives an
// unload.) Once given back, the slot reads as empty and ignores writes.
class ResourceModuleSlot {
 public:
  ResourceModuleSlot() : index_(TlsAlloc()) {}
  ~ResourceModuleSlot() {
    if (index_ != TLS_OUT_OF_INDEXES) TlsFree(index_);
    index_ = TLS_OUT_OF_INDEXES;
  }
  ResourceModuleSlot(const ResourceModuleSlot&) = delete;
  ResourceModuleSlot& operator=(const ResourceModuleSlot&) = delete;

  // TlsGetValue clears the thread's last error; the caller's value is kept.
  HMODULE get() const {
    if (index_ == TLS_OUT_OF_INDEXES) return nullptr;
    const DWORD lastError = GetLastError();
    HMODULE module = static_cast<HMODULE>(TlsGetValue(index_));
    SetLastError(lastError);
    return module;
  }
  void set(HMODULE module) const {
    if (index_ != TLS_OUT_OF_INDEXES) TlsSetValue(index_, module);
  }

 private:
  DWORD index_;
};

ResourceModuleSlot gResourceModule;
std::atomic<long> gCallsInProgress{0};

// The TLS slot that points at the exception record of each thread's outermost
// guard. Constant-initialised as "no slot", so code run before the slot is
// taken or after it is given back (static constructors and destructors)
// finds none.
DWORD gExceptionStateIndex = TLS_OUT_OF_INDEXES;

struct ExceptionStateSlot {
  ExceptionStateSlot() { gExceptionStateIndex = TlsAlloc(); }
  ~ExceptionStateSlot() {
    const DWORD index = gExceptionStateIndex;
    gExceptionStateIndex = TLS_OUT_OF_INDEXES;
    if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
  }
  ExceptionStateSlot(const ExceptionStateSlot&) = delete;
  ExceptionStateSlot& operator=(const ExceptionStateSlot&) = delete;
} gExceptionStateSlot;

// TlsGetValue clears the thread's last error; the caller's value is kept.
ModuleContextGuard::ExceptionState* threadExceptionState() {
  const DWORD index = gExceptionStateIndex;
  if (index == TLS_OUT_OF_INDEXES) return nullptr;
  const DWORD lastError = GetLastError();
  auto* state = static_cast<ModuleContextGuard::ExceptionState*>(TlsGetValue(index));
  SetLastError(lastError);
  return state;
}

}  // namespace

HMODULE moduleHandle() { return reinterpret_cast<HMODULE>(&__ImageBase); }

std::string moduleBaseName() { return moduleFileBaseName(moduleHandle()); }

bool pinModule() {
  HMODULE pinned = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&__ImageBase), &pinned) != 0;
}

HMODULE currentResourceModule() { return gResourceModule.get(); }

ModuleContextGuard::ModuleContextGuard() : previous_(gResourceModule.get()) {
  gCallsInProgress.fetch_add(1, std::memory_order_relaxed);
  gResourceModule.set(moduleHandle());
  const DWORD index = gExceptionStateIndex;
  if (index != TLS_OUT_OF_INDEXES && threadExceptionState() == nullptr) {
    holdsExceptionState_ = TlsSetValue(index, &exceptionState_) != 0;
  }
}

ModuleContextGuard::~ModuleContextGuard() {
  if (holdsExceptionState_) {
    const DWORD index = gExceptionStateIndex;
    if (index != TLS_OUT_OF_INDEXES) TlsSetValue(index, nullptr);
  }
  gResourceModule.set(previous_);
  gCallsInProgress.fetch_sub(1, std::memory_order_relaxed);
}

ModuleContextGuard::ExceptionState* ModuleContextGuard::exceptionState() { return threadExceptionState(); }

long ModuleContextGuard::callsInProgress() { return gCallsInProgress.load(std::memory_order_relaxed); }

}  // namespace qvf::win32
