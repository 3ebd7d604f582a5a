// What a process holds, counted in ways that also work under wine (where
// GetProcessHandleCount, GetGuiResources and GetProcessMemoryInfo answer 0):
// kernel handles by probing handle values, GDI and USER objects by probing
// the handle tables (which accept a handle's bare index), committed private
// memory by walking the address space.
#pragma once

#include <cstdint>

namespace qvf::harness {

struct ProcessResources {
  uint32_t kernelHandles = 0;
  uint32_t gdiObjects = 0;
  uint32_t userObjects = 0;     // windows and menus of this process
  uint64_t committedBytes = 0;  // committed private memory (not images or mappings)
};

ProcessResources countProcessResources();

// GDI and USER objects only (the cheaper part of the count).
ProcessResources countGuiObjects();

}  // namespace qvf::harness
