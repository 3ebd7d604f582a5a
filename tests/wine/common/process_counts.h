// What a process holds, counted in ways that also work under wine, where
// GetProcessHandleCount, GetGuiResources and GetProcessMemoryInfo answer 0:
// kernel handles by probing handle values, committed private memory by
// walking the address space, TLS indexes by taking all that are left, GDI
// and USER objects by probing their tables.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace qvf::test {

// Open kernel handles: every multiple of 4 below 64 K that GetHandleInformation
// accepts (handle tables hand out small values first).
inline uint32_t kernelHandleCount() {
  uint32_t count = 0;
  DWORD flags = 0;
  for (UINT_PTR value = 4; value < 0x10000; value += 4) {
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

// Bytes of committed private memory (heaps, stacks, VirtualAlloc) in the
// whole address space.
inline uint64_t privateCommittedBytes() {
  uint64_t total = 0;
  MEMORY_BASIC_INFORMATION region{};
  const char* at = nullptr;
  while (VirtualQuery(at, &region, sizeof(region)) == sizeof(region)) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return total;
}

// TLS indexes in use: every index TlsAlloc still hands out is taken and given
// back again.
inline uint32_t tlsSlotsInUse() {
  DWORD taken[2048];
  uint32_t free = 0;
  while (free < 2048) {
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) break;
    taken[free++] = index;
  }
  for (uint32_t k = 0; k < free; ++k) TlsFree(taken[k]);
  return 2048 - free;
}

// Counts of the process's GDI and USER objects: GetGuiResources where the
// system has it; otherwise (wine) the live handles found by probing the
// handle tables, which accept a handle's bare index.
struct GuiCounts {
  DWORD gdi = 0;
  DWORD user = 0;
  bool operator==(const GuiCounts&) const = default;
};

inline GuiCounts guiCounts() {
  GuiCounts counts{GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS),
                   GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS)};
  if (counts.gdi != 0 && counts.user != 0) return counts;
  counts = GuiCounts{};
  const DWORD process = GetCurrentProcessId();
  for (UINT_PTR index = 1; index < 0x10000; ++index) {
    if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) ++counts.gdi;
  }
  for (UINT_PTR index = 0x20; index < 0x10000; index += 2) {
    HWND window = reinterpret_cast<HWND>(index);
    DWORD owner = 0;
    if (IsWindow(window) && GetWindowThreadProcessId(window, &owner) != 0 && owner == process) ++counts.user;
    if (IsMenu(reinterpret_cast<HMENU>(index))) ++counts.user;
  }
  return counts;
}

inline std::string describe(const GuiCounts& c) {
  return "GDI " + std::to_string(c.gdi) + ", USER " + std::to_string(c.user);
}

}  // namespace qvf::test
