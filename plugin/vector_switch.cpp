#include "plugin/vector_switch.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "transforms/frame_transforms.h"

namespace qvf::plugin {
namespace {

struct VectorSwitch {
  const wchar_t* name;
  uint32_t set;
};

constexpr VectorSwitch kSwitches[] = {
    {L"QVF_DISABLE_AVX512", transforms::kVectorAvx512},
    {L"QVF_DISABLE_AVX2", transforms::kVectorAvx2},
    {L"QVF_DISABLE_SSSE3", transforms::kVectorSsse3},
    {L"QVF_DISABLE_SSE2", transforms::kVectorSse2},
};

// True when the variable holds exactly "1". The process environment itself
// is read, not a C runtime's copy of it made at start-up: the host may use
// another runtime, or set the variable just before loading the module.
bool switchedOn(const wchar_t* name) {
  wchar_t value[4] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 4);
  return length == 1 && value[0] == L'1';
}

}  // namespace

void applyVectorSwitch() {
  uint32_t disabled = 0;
  for (const VectorSwitch& s : kSwitches)
    if (switchedOn(s.name)) disabled |= s.set;
  transforms::setDisabledVectorSets(disabled);
  constexpr char kPrefix[] = "QVF_Inverse: kernels ";
  char line[48];
  std::memcpy(line, kPrefix, sizeof(kPrefix) - 1);
  size_t length = sizeof(kPrefix) - 1;
  for (const char* name = transforms::variantName(transforms::activeVariant()); *name != 0 && length + 2 < sizeof(line);)
    line[length++] = *name++;
  line[length++] = '\n';
  line[length] = 0;
  OutputDebugStringA(line);
}

}  // namespace qvf::plugin
