// The speed of Process set against the widest in-place memory pass the CPU
// has (every byte inverted with its widest vectors), run over the very frame
// buffer Process works on: same addresses, same alignment, same caches. The
// two alternate frame by frame, so that every pair of timings shares
// whatever load the machine has at that moment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "harness/memory_pass.h"

namespace qvf::host {

struct SpeedComparison {
  double processFps = 0;  // from the median time of one call
  double passFps = 0;
  double ratio = 0;       // Process speed / memory pass speed: median of the rounds' medians
  double lowestRound = 0, highestRound = 0;  // the rounds' own ratios
  int rounds = 0;
  int64_t batch = 0;      // frame pairs per round
  const char* passName = "plain";
  size_t passVectorBytes = 1;
};

// Times process(context), which works on the frame of frameBytes at `frame`,
// against the memory pass over the same bytes (which it changes: the frame
// is inverted back and forth); the whole measurement takes about `seconds`.
// The pass is the widest this CPU has unless `pass` names another.
// The calls are marked as the plug-in's Process for the crash report.
SpeedComparison compareWithMemoryPass(void (*process)(void*), void* context, uint8_t* frame, size_t frameBytes,
                                      double seconds, const harness::MemoryPass* pass = nullptr);

}  // namespace qvf::host
