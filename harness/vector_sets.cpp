/*
 * Looks up, lists and tests the entries of kVectorSets, relying on its narrowest-first order: the
 * entry after a set is the next wider one.
 */
#include "harness/vector_sets.h"

#include <iterator>

namespace qvf::harness {

const VectorSet* findVectorSet(std::string_view name) {
  for (const VectorSet& set : kVectorSets) {
    if (name == set.name) return &set;
  }
  return nullptr;
}

std::string vectorSetNames() {
  std::string names;
  for (const VectorSet& set : kVectorSets) names += (names.empty() ? "" : ", ") + std::string(set.name);
  return names;
}

// `set` must be an element of kVectorSets; the widest set's successor is the array end, which
// gives nullptr.
const char* variableThatStopsAbove(const VectorSet& set) {
  const VectorSet* next = &set + 1;
  return next < std::end(kVectorSets) ? next->disableVariable : nullptr;
}

bool cpuRunsVectorSet(const VectorSet& set) {
#if defined(__i386__) || defined(__x86_64__)
  // The compiler's CPU check also asks the operating system whether it saves
  // the wider registers.
  __builtin_cpu_init();
  const std::string_view name = set.name;
  bool runs = __builtin_cpu_supports("sse2");
  // The check builds up a running AND, so each set also needs every narrower set's features: ssse3
  // needs sse2 and ssse3. Any other name falls through to the AVX-512 test.
  if (name == "sse2") return runs;
  runs = runs && __builtin_cpu_supports("ssse3");
  if (name == "ssse3") return runs;
  runs = runs && __builtin_cpu_supports("avx2");
  if (name == "avx2") return runs;
  return runs && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
#else
  (void)set;
  return false;
#endif
}

}  // namespace qvf::harness
