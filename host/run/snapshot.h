// Frames written as PNG pictures for viewing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/common/frame_format.h"

namespace qvf::host {

// One --snapshot N:FILE request: frame N (counted from 0) is written before
// and after processing, to FILE-before.png and FILE-after.png (a ".png" at
// the end of FILE is dropped first).
struct SnapshotRequest {
  int64_t frame = 0;
  std::string base;  // FILE without ".png"
  bool done = false;

  std::string beforePath() const { return base + "-before.png"; }
  std::string afterPath() const { return base + "-after.png"; }
};

bool parseSnapshotRequest(std::string_view text, SnapshotRequest* request, std::string* error);

// Writes a frame of the geometry as an RGB PNG file (path in UTF-8).
bool writeFramePng(const std::string& path, const FrameGeometry& geometry, const uint8_t* frame, std::string* error);

}  // namespace qvf::host
