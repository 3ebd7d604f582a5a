// The plug-in's vector sets as a host or a test chooses among them: each is
// turned off, with every wider one, by its environment variable set to 1,
// which the plug-in reads from its process's environment once, when it is
// loaded. Each set is measured against the in-place memory pass of its own
// vector width. Portable (no Windows headers).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvf::harness {

struct VectorSet {
  const char* name;             // "sse2", "ssse3", "avx2", "avx512"
  const char* disableVariable;  // "QVF_DISABLE_SSE2", ...
  size_t passBytes;             // the vector width of its memory pass
};

// Narrowest first.
inline constexpr VectorSet kVectorSets[] = {
    {"sse2", "QVF_DISABLE_SSE2", 16},
    {"ssse3", "QVF_DISABLE_SSSE3", 16},
    {"avx2", "QVF_DISABLE_AVX2", 32},
    {"avx512", "QVF_DISABLE_AVX512", 64},
};

// The set of that name, or nullptr.
const VectorSet* findVectorSet(std::string_view name);

// "sse2, ssse3, avx2, avx512".
std::string vectorSetNames();

// The variable that, set to 1, leaves `set` the widest the plug-in may use
// (the next wider set's), or nullptr for the widest set. Every other one of
// the variables is to be removed.
const char* variableThatStopsAbove(const VectorSet& set);

// True when this CPU and its operating system run `set` as the plug-in
// requires it (AVX-512: F, BW and VBMI; each set also needs the narrower
// ones).
bool cpuRunsVectorSet(const VectorSet& set);

}  // namespace qvf::harness
