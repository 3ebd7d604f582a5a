// Command lines of the host's three commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/frame_geometry.h"
#include "host/schedule.h"
#include "host/snapshot.h"

namespace qvf::host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRunFailed = 1;  // failure while frames flow
inline constexpr int kExitBadUse = 2;     // bad arguments, files or plug-in, found before Init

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
};

struct BenchOptions {
  std::string pluginPath;
  FrameGeometry geometry;
  std::string switches;  // letters h, v, i
  double seconds = 3.0;  // measuring time, shared by both measurements
  bool inPrivateInstance = false;
};

// Parse the arguments that follow the command word; false with a one-line
// reason on error.
bool parseRunOptions(const std::vector<std::string>& args, RunOptions* options, std::string* error);
bool parseBenchOptions(const std::vector<std::string>& args, BenchOptions* options, std::string* error);

}  // namespace qvf::host
