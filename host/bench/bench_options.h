// The command line of qvf-host bench.
#pragma once

#include <string>
#include <vector>

#include "host/common/frame_format.h"

namespace qvf::host {

struct BenchOptions {
  std::string pluginPath;
  FrameGeometry geometry;
  std::string switches;  // letters h, v, i
  bool switchesGiven = false;  // --switches was on the command line ("none" too)
  double seconds = 3.0;  // measuring time, shared by both measurements
  std::string cpu;       // --cpu: the vector set the plug-in is left (empty: as it picks)
  // --offset: the frame starts this many bytes past a 64-byte boundary.
  // Accesses that split cache lines cost more on some CPUs, so both the
  // plug-in and the memory pass meet a placement that does not change from
  // run to run.
  int offset = 0;
  bool inPrivateInstance = false;
};

// Parses the arguments that follow the command word; false with a one-line
// reason on error.
bool parseBenchOptions(const std::vector<std::string>& args, BenchOptions* options, std::string* error);

}  // namespace qvf::host
