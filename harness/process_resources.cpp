/*
 * Counts what this process holds by probing rather than asking. countProcessResources takes
 * countGuiObjects' GDI and USER figures, then adds kernel handles found by testing each handle
 * value and committed private bytes summed over a walk of the address space.
 */
#include "harness/process_resources.h"

#include <windows.h>

namespace qvf::harness {
namespace {

// Handle values are multiples of 4 and handed out from the lowest free one,
// so the live ones lie well below this bound in any process the checks run.
constexpr uintptr_t kHandleProbeEnd = 0x10000;

uint32_t countKernelHandles() {
  uint32_t count = 0;
  for (uintptr_t value = 4; value < kHandleProbeEnd; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

uint64_t committedPrivateBytes() {
  uint64_t total = 0;
  MEMORY_BASIC_INFORMATION region{};
  const uint8_t* address = nullptr;
  // Walks region by region from address zero until VirtualQuery fails past the top; the next <=
  // address check stops a wrap-around from looping forever.
  while (VirtualQuery(address, &region, sizeof(region)) == sizeof(region)) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    const uint8_t* next = static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize;
    if (next <= address) break;
    address = next;
  }
  return total;
}

}  // namespace

ProcessResources countGuiObjects() {
  ProcessResources counts;
  counts.gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  counts.userObjects = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  // If either figure is zero, both are reset and probed, so the two always come from the same
  // method.
  if (counts.gdiObjects != 0 && counts.userObjects != 0) return counts;
  counts = ProcessResources{};
  const DWORD process = GetCurrentProcessId();
  for (UINT_PTR index = 1; index < 0x10000; ++index) {
    if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) ++counts.gdiObjects;
  }
  // Windows are probed at even indices from 0x20 and count only when this process owns them; a
  // menu at the same index counts too.
  for (UINT_PTR index = 0x20; index < 0x10000; index += 2) {
    HWND window = reinterpret_cast<HWND>(index);
    DWORD owner = 0;
    if (IsWindow(window) && GetWindowThreadProcessId(window, &owner) != 0 && owner == process) ++counts.userObjects;
    if (IsMenu(reinterpret_cast<HMENU>(index))) ++counts.userObjects;
  }
  return counts;
}

ProcessResources countProcessResources() {
  ProcessResources counts = countGuiObjects();
  counts.kernelHandles = countKernelHandles();
  counts.committedBytes = committedPrivateBytes();
  return counts;
}

}  // namespace qvf::harness
