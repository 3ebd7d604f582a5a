// Replaces a loaded module's imported allocation functions (its import-table
// slots for msvcrt.dll malloc, calloc and realloc) by counting ones that fail
// the calls a plan names: the Nth call only, or the Nth and every later one.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qvf::test {

struct AllocationPlan {
  enum Mode { kNone, kOnce, kFromThenOn };
  Mode mode = kNone;
  long failAt = 0;  // 1-based number of the call that fails first
};

namespace detail {

inline std::atomic<long> gAllocationCalls{0};
inline std::atomic<long> gAllocationsFailed{0};
inline AllocationPlan gPlan;
inline std::atomic<void*> gFirstFailedCaller{nullptr};

using MallocFn = void*(__cdecl*)(size_t);
using CallocFn = void*(__cdecl*)(size_t, size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);

__attribute__((noinline)) inline bool failThisCall(void* caller) {
  const long call = gAllocationCalls.fetch_add(1) + 1;
  bool fail = false;
  if (gPlan.mode == AllocationPlan::kOnce) fail = call == gPlan.failAt;
  if (gPlan.mode == AllocationPlan::kFromThenOn) fail = call >= gPlan.failAt;
  if (fail && gAllocationsFailed.fetch_add(1) == 0) gFirstFailedCaller = caller;
  return fail;
}

inline void* __cdecl hookMalloc(size_t size) {
  return failThisCall(__builtin_return_address(0)) ? nullptr : std::malloc(size);
}
inline void* __cdecl hookCalloc(size_t count, size_t size) {
  return failThisCall(__builtin_return_address(0)) ? nullptr : std::calloc(count, size);
}
inline void* __cdecl hookRealloc(void* block, size_t size) {
  return failThisCall(__builtin_return_address(0)) ? nullptr : std::realloc(block, size);
}

}  // namespace detail

// Starts counting (and failing as planned) from the next call.
inline void setAllocationPlan(const AllocationPlan& plan) {
  detail::gPlan = plan;
  detail::gAllocationCalls = 0;
  detail::gAllocationsFailed = 0;
  detail::gFirstFailedCaller = nullptr;
}
inline long allocationCalls() { return detail::gAllocationCalls.load(); }
inline long allocationsFailed() { return detail::gAllocationsFailed.load(); }
// Return address of the first call that failed (null when none did).
inline void* firstFailedCaller() { return detail::gFirstFailedCaller.load(); }

// Points the module's msvcrt.dll malloc, calloc and realloc import slots at
// the counting functions; the number of slots replaced (3 when all were found).
inline int hookAllocations(HMODULE module) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return 0;
  int replaced = 0;
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); import->Name != 0;
       ++import) {
    if (_stricmp(reinterpret_cast<const char*>(base + import->Name), "msvcrt.dll") != 0) continue;
    if (import->OriginalFirstThunk == 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + import->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if ((names->u1.Ordinal & IMAGE_ORDINAL_FLAG32) != 0) continue;
      const char* name = reinterpret_cast<const char*>(
          reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
      void* hook = nullptr;
      if (std::strcmp(name, "malloc") == 0) hook = reinterpret_cast<void*>(&detail::hookMalloc);
      if (std::strcmp(name, "calloc") == 0) hook = reinterpret_cast<void*>(&detail::hookCalloc);
      if (std::strcmp(name, "realloc") == 0) hook = reinterpret_cast<void*>(&detail::hookRealloc);
      if (hook == nullptr) continue;
      DWORD oldProtection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &oldProtection)) continue;
      slots->u1.Function = reinterpret_cast<DWORD>(hook);
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), oldProtection, &oldProtection);
      ++replaced;
    }
  }
  return replaced;
}

// While it lives, msvcrt.dll's export table names the counting functions for
// malloc, calloc and realloc, so a module loaded meanwhile has its import
// slots bound to them by the loader itself: its allocations while it loads
// (static constructors, DllMain) count and fail as planned too. Export
// entries are offsets from msvcrt's base; 32-bit arithmetic wraps, so any
// address of this process can be named. patched() is 3 when all were found.
class ExportPatch {
 public:
  ExportPatch() {
    HMODULE msvcrt = GetModuleHandleA("msvcrt.dll");
    if (msvcrt == nullptr) return;
    base_ = reinterpret_cast<BYTE*>(msvcrt);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base_ + reinterpret_cast<IMAGE_DOS_HEADER*>(base_)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0) return;
    auto* exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base_ + directory.VirtualAddress);
    auto* names = reinterpret_cast<DWORD*>(base_ + exports->AddressOfNames);
    auto* ordinals = reinterpret_cast<WORD*>(base_ + exports->AddressOfNameOrdinals);
    auto* functions = reinterpret_cast<DWORD*>(base_ + exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
      const char* name = reinterpret_cast<const char*>(base_ + names[i]);
      void* hook = nullptr;
      if (std::strcmp(name, "malloc") == 0) hook = reinterpret_cast<void*>(&detail::hookMalloc);
      if (std::strcmp(name, "calloc") == 0) hook = reinterpret_cast<void*>(&detail::hookCalloc);
      if (std::strcmp(name, "realloc") == 0) hook = reinterpret_cast<void*>(&detail::hookRealloc);
      if (hook == nullptr || count_ == 3) continue;
      DWORD* entry = &functions[ordinals[i]];
      DWORD oldProtection = 0;
      if (!VirtualProtect(entry, sizeof(DWORD), PAGE_READWRITE, &oldProtection)) continue;
      saved_[count_] = Saved{entry, *entry};
      *entry = static_cast<DWORD>(reinterpret_cast<uintptr_t>(hook) - reinterpret_cast<uintptr_t>(base_));
      VirtualProtect(entry, sizeof(DWORD), oldProtection, &oldProtection);
      ++count_;
    }
  }
  ~ExportPatch() {
    for (int i = 0; i < count_; ++i) {
      DWORD oldProtection = 0;
      if (!VirtualProtect(saved_[i].entry, sizeof(DWORD), PAGE_READWRITE, &oldProtection)) continue;
      *saved_[i].entry = saved_[i].value;
      VirtualProtect(saved_[i].entry, sizeof(DWORD), oldProtection, &oldProtection);
    }
  }
  ExportPatch(const ExportPatch&) = delete;
  ExportPatch& operator=(const ExportPatch&) = delete;
  int patched() const { return count_; }

 private:
  struct Saved {
    DWORD* entry;
    DWORD value;
  };
  BYTE* base_ = nullptr;
  Saved saved_[3] = {};
  int count_ = 0;
};

}  // namespace qvf::test
