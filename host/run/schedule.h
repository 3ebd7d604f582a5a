// Channel schedule: which channel the host shows from which frame on.
//
// Text format, one entry per line (UTF-8, an optional byte-order mark, LF or
// CR LF line ends):
//   FRAME ID NAME
// FRAME is the number of the first frame (counted from 0) shown on the
// channel, ID the channel's signed 64-bit identifier, NAME the rest of the
// line (blanks inside are kept; it may be empty). Frame numbers increase from
// line to line. Blank lines and lines whose first non-blank character is '#'
// are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/shown_channel.h"

namespace qvf::host {

struct ScheduleEntry {
  int64_t frame = 0;
  ShownChannel channel;
};

// Parses a schedule. On failure returns false with a one-line reason that
// names the line ("line 3: ...").
bool parseSchedule(std::string_view text, std::vector<ScheduleEntry>* entries, std::string* error);

// Parses "ID:NAME" (NAME in UTF-8, may be empty) or "ID" (an empty name, as
// a schedule line without a name).
bool parseChannelArgument(std::string_view text, ShownChannel* channel, std::string* error);

}  // namespace qvf::host
