/*
 * Parses a --snapshot N:FILE argument into a frame number and a base name without ".png".
 */
#include "host/run/snapshot.h"

#include "host/common/format.h"

namespace qvf::host {

bool parseSnapshotRequest(std::string_view text, SnapshotRequest* request, std::string* error) {
  size_t colon = text.find(':');
  std::string_view base = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (colon == std::string_view::npos || !parseInt64(text.substr(0, colon), &request->frame) || request->frame < 0 ||
      base.empty()) {
    *error = format("--snapshot wants N:FILE.png with a frame number of 0 or more, got \"%.*s\"",
                    static_cast<int>(text.size()), text.data());
    return false;
  }
  // Example: "7:shot.PNG" gives frame 7, base "shot". A FILE of exactly ".png" is kept as it is,
  // because it is not longer than 4.
  if (base.size() > 4 && asciiLower(base.substr(base.size() - 4)) == ".png") base.remove_suffix(4);
  request->base = std::string(base);
  return true;
}

}  // namespace qvf::host
