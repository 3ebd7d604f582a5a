// The speed of Process set against the widest in-place memory pass the CPU
// has (every byte inverted with its widest vectors) over a buffer of the same
// size, measured in alternating rounds in the same run so that both share
// whatever load the machine has.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvf::host {

struct SpeedComparison {
  double processFps = 0;  // medians of the rounds
  double passFps = 0;
  double ratio = 0;       // Process speed / memory pass speed, median of the rounds
  int rounds = 0;
  int64_t batch = 0;      // frames per timed batch
  const char* passName = "plain";
};

// Times process(context), one frame of frameBytes per call, against the
// memory pass; the whole measurement takes about `seconds`. The calls are
// marked as the plug-in's Process for the crash report.
SpeedComparison compareWithMemoryPass(void (*process)(void*), void* context, size_t frameBytes, double seconds);

}  // namespace qvf::host
