// Internal to the transforms library: the kernel table of each vector
// variant and the CPU features the dispatcher chooses them by.
#pragma once

#include <cstdint>

#include "transforms/frame_transforms.h"

namespace qvf::transforms::detail {

// One variant's frame passes: ops is a set of kOp* bits (frame_layout.h),
// run as mirror, then flip, then inversion.
struct KernelTable {
  Variant variant;
  void (*yuy2)(uint8_t* pixels, int32_t width, int32_t height, uint32_t ops);
  void (*rgb24)(uint8_t* pixels, int32_t width, int32_t height, uint32_t ops);
};

// Tables of the vector variants (only on x86; null elsewhere).
const KernelTable* sse2Kernels();
const KernelTable* ssse3Kernels();
const KernelTable* avx2Kernels();
const KernelTable* avx512Kernels();

// What the CPU and the OS offer, read once with CPUID and XGETBV.
struct CpuFeatures {
  bool sse2 = false, ssse3 = false, avx2 = false, avx512 = false;  // avx512: F, BW and VBMI
};
CpuFeatures detectCpuFeatures();

}  // namespace qvf::transforms::detail
