// The vector-set switch: which of the CPU's vector sets the frame kernels
// may use, read from the process environment when the module loads.
#pragma once

namespace qvf::plugin {

// Reads QVF_DISABLE_AVX512, QVF_DISABLE_AVX2, QVF_DISABLE_SSSE3 and
// QVF_DISABLE_SSE2 (the value 1 leaves that set and every wider one
// unused), makes the kernel choice under them and names the chosen kernels
// in the debug output ("QVF_Inverse: kernels avx2"), where a debugger or a
// debug-output viewer can see them without any change to the host calls.
void applyVectorSwitch();

}  // namespace qvf::plugin
