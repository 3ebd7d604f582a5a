// The command line of qvf-host run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/common/frame_format.h"
#include "host/run/schedule.h"
#include "host/run/snapshot.h"

namespace qvf::host {

// How the host answers the plug-in's ChannelExistsFn.
struct ExistsRule {
  enum class Kind { kAll, kNone, kList } kind = Kind::kAll;
  std::vector<int64_t> ids;
  bool exists(int64_t id) const;
};

struct RunOptions {
  std::string pluginPath;
  FrameGeometry geometry;
  std::string inPath;   // empty: the built-in test picture
  std::string outPath;  // empty: frames are not written
  int64_t frames = -1;  // -1: the whole input (built-in: 100, or endless with --settings)
  ShownChannel channel;  // shown until the schedule says otherwise
  std::string schedulePath;
  ExistsRule exists;
  bool settingsWindow = false;
  double fps = 0;  // 0: as fast as possible
  std::vector<SnapshotRequest> snapshots;
  bool trace = false;
  // The character of -inst:C as the plug-in takes it (ASCII lower-cased);
  // empty without the switch, longer than one character when it is no
  // single ASCII character.
  std::string instance;
};

// Parses the arguments that follow the command word; false with a one-line
// reason on error.
bool parseRunOptions(const std::vector<std::string>& args, RunOptions* options, std::string* error);

}  // namespace qvf::host
