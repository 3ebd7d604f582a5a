// The parts of the C++ exception runtime that would allocate or end the
// process, replaced by ones that do neither, so that an allocation failure
// anywhere in the module (std::bad_alloc from a string or vector) is caught
// at the entry point like any other failure:
//
// - the per-thread exception record. The runtime's own keeps it in emulated
//   thread-local storage, which mallocs a block on each thread's first
//   exception and calls abort() when that fails. Here it lives in the
//   outermost ModuleContextGuard of the thread (every exception of the module
//   is thrown and caught inside one call of an entry point or window
//   procedure); code outside every entry point (static construction and
//   destruction, DllMain) runs under the loader lock, one thread at a time,
//   and shares one static record.
// - the exception objects. The runtime's own mallocs each one and falls back
//   to an emergency pool that is itself malloc'ed when the module loads (and
//   is empty when that failed); with neither it ends the process. Here a
//   failed malloc falls back to blocks reserved in the module's own data.
// - the unwind tables: always registered with the unwinder linked in here,
//   also when the host already holds the shared GCC runtime (below).
//
// No thread-local storage emulation is linked into the module once these are
// defined (tests/dll checks the DLL's symbols for it).
#include <windows.h>

#include <unwind.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

#include "win32/module_context.h"

namespace qvf::plugin {
namespace {

// The header the runtime keeps in front of every thrown object, as the
// Itanium C++ ABI lays it out (a reference count, then __cxa_exception); only
// its size matters here: the runtime fills it in.
struct ExceptionHeader {
  int referenceCount;
  std::type_info* exceptionType;
  void (*exceptionDestructor)(void*);
  void (*unexpectedHandler)();
  void (*terminateHandler)();
  void* nextException;
  int handlerCount;
  int handlerSwitchValue;
  const unsigned char* actionRecord;
  const unsigned char* languageSpecificData;
  _Unwind_Ptr catchTemp;
  void* adjustedPtr;
  _Unwind_Exception unwindHeader;
};

// The record of a rethrown std::exception_ptr (__cxa_dependent_exception).
struct DependentException {
  void* primaryException;
  void (*padding)(void*);
  void (*unexpectedHandler)();
  void (*terminateHandler)();
  void* nextException;
  int handlerCount;
  int handlerSwitchValue;
  const unsigned char* actionRecord;
  const unsigned char* languageSpecificData;
  _Unwind_Ptr catchTemp;
  void* adjustedPtr;
  _Unwind_Exception unwindHeader;
};

// Blocks for exception objects when malloc fails: each holds a header and a
// thrown object of up to 160 bytes (the module throws the standard library's
// exceptions, at most a few dozen bytes), for several threads each with an
// exception in flight and one being handled.
constexpr size_t kBlockSize = 256;
constexpr unsigned kBlockCount = 16;
static_assert(sizeof(ExceptionHeader) % alignof(ExceptionHeader) == 0);
static_assert(sizeof(ExceptionHeader) + 64 <= kBlockSize);
static_assert(sizeof(DependentException) <= kBlockSize);

alignas(16) unsigned char gBlocks[kBlockCount][kBlockSize];
std::atomic<bool> gBlockTaken[kBlockCount];

void* takeReservedBlock(size_t size) {
  if (size > kBlockSize) return nullptr;
  for (unsigned i = 0; i < kBlockCount; ++i) {
    bool expected = false;
    if (!gBlockTaken[i].load(std::memory_order_relaxed) &&
        gBlockTaken[i].compare_exchange_strong(expected, true, std::memory_order_acquire)) {
      return gBlocks[i];
    }
  }
  return nullptr;
}

void* allocateZeroedHeader(size_t size, size_t headerSize) {
  void* block = std::malloc(size);
  if (block == nullptr) block = takeReservedBlock(size);
  // Neither: more exceptions at once than the module ever has in flight, or
  // an object larger than any it throws. There is no way to throw then.
  if (block == nullptr) std::terminate();
  std::memset(block, 0, headerSize);
  return block;
}

void freeBlock(void* block) {
  auto* bytes = static_cast<unsigned char*>(block);
  if (bytes >= &gBlocks[0][0] && bytes < &gBlocks[0][0] + sizeof(gBlocks)) {
    gBlockTaken[(bytes - &gBlocks[0][0]) / kBlockSize].store(false, std::memory_order_release);
  } else {
    std::free(block);
  }
}

// The record of code that runs outside every entry point.
win32::ModuleContextGuard::ExceptionState gLoaderExceptionState;

}  // namespace
}  // namespace qvf::plugin

namespace __cxxabiv1 {

extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept {
  auto* state = qvf::win32::ModuleContextGuard::exceptionState();
  if (state == nullptr) state = &qvf::plugin::gLoaderExceptionState;
  return reinterpret_cast<__cxa_eh_globals*>(state);
}

extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept { return __cxa_get_globals(); }

extern "C" void* __cxa_allocate_exception(size_t thrownSize) noexcept {
  using qvf::plugin::ExceptionHeader;
  void* block = qvf::plugin::allocateZeroedHeader(thrownSize + sizeof(ExceptionHeader), sizeof(ExceptionHeader));
  return static_cast<unsigned char*>(block) + sizeof(ExceptionHeader);
}

extern "C" void __cxa_free_exception(void* thrown) noexcept {
  qvf::plugin::freeBlock(static_cast<unsigned char*>(thrown) - sizeof(qvf::plugin::ExceptionHeader));
}

extern "C" __cxa_dependent_exception* __cxa_allocate_dependent_exception() noexcept {
  using qvf::plugin::DependentException;
  return static_cast<__cxa_dependent_exception*>(
      qvf::plugin::allocateZeroedHeader(sizeof(DependentException), sizeof(DependentException)));
}

extern "C" void __cxa_free_dependent_exception(__cxa_dependent_exception* record) noexcept {
  qvf::plugin::freeBlock(record);
}

}  // namespace __cxxabiv1

namespace __gnu_cxx {
// Nothing to give back: there is no emergency pool.
void __freeres() noexcept {}
}  // namespace __gnu_cxx

// The start-up code (crtbegin) registers the module's unwind tables with
// libgcc_s_dw2-1.dll when GetModuleHandleA finds that DLL in the process, and
// with the unwinder linked in here only otherwise. Registered there, the
// module's own unwinder finds no handler for any of its frames, and the
// registration points into the module's data after an unload whenever the
// matching deregistration (an atexit entry) could not be recorded for lack of
// memory. The link redirects the module's calls of GetModuleHandleA here
// (--wrap), and this one never finds that DLL: the tables always go to the
// module's own unwinder. Nothing else of the module asks for it.
namespace qvf::plugin {
namespace {

// Module names compare without regard to ASCII case.
bool isSharedRuntimeName(const char* name) {
  const char* wanted = "libgcc_s_dw2-1.dll";
  for (; *name != '\0' && *wanted != '\0'; ++name, ++wanted) {
    const char c = (*name >= 'A' && *name <= 'Z') ? static_cast<char>(*name - 'A' + 'a') : *name;
    if (c != *wanted) return false;
  }
  return *name == '\0' && *wanted == '\0';
}

}  // namespace
}  // namespace qvf::plugin

extern "C" {
extern HMODULE(WINAPI* const realGetModuleHandleA)(LPCSTR) asm("___real__imp__GetModuleHandleA@4");

__attribute__((force_align_arg_pointer)) HMODULE WINAPI moduleHandleWithoutSharedRuntime(LPCSTR name) {
  if (name != nullptr && qvf::plugin::isSharedRuntimeName(name)) return nullptr;
  return realGetModuleHandleA(name);
}

// The import slot the redirected calls read (extern: a const object would be
// local to this file).
extern HMODULE(WINAPI* const wrappedGetModuleHandleA)(LPCSTR) asm("___wrap__imp__GetModuleHandleA@4");
HMODULE(WINAPI* const wrappedGetModuleHandleA)(LPCSTR) = moduleHandleWithoutSharedRuntime;
}
