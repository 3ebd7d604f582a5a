/*
 * Parses schedule text into ScheduleEntry records and parses the --channel argument. Lines are
 * taken one at a time, trimmed, split into frame and id words plus the rest as the name, and
 * converted from UTF-8 to code page 1251. Each error names its line and quotes at most 40 bytes of
 * the offending text.
 */
#include "host/run/schedule.h"

#include <charconv>

#include "host/common/format.h"
#include "host/common/text.h"

namespace qvf::host {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (isBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (isBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits off the first blank-separated word.
std::string_view nextWord(std::string_view* rest) {
  std::string_view s = *rest;
  size_t end = 0;
  while (end < s.size() && !isBlank(s[end])) ++end;
  std::string_view word = s.substr(0, end);
  s.remove_prefix(end);
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  *rest = s;
  return word;
}

// Shortens text for an error message (whole UTF-8 characters only).
std::string excerpt(std::string_view s) {
  if (s.size() <= 40) return std::string(s);
  size_t cut = 40;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return std::string(s.substr(0, cut)) + "...";
}

}  // namespace

bool parseSchedule(std::string_view text, std::vector<ScheduleEntry>* entries, std::string* error) {
  entries->clear();
  // Drops a UTF-8 byte-order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int lineNumber = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // A last line without '\n' consumes the rest of the text.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    std::string_view line = trimmed(raw);

    // Blank line or comment.
    if (line.empty() || line.front() == '#') continue;

    // Entry: FRAME ID NAME.
    std::string_view rest = line;
    std::string_view frameWord = nextWord(&rest);
    std::string_view idWord = nextWord(&rest);
    ScheduleEntry entry;
    // An empty id word means fewer than two words, so "12" alone fails here before its frame is
    // checked.
    if (idWord.empty()) {
      *error = format("line %d: expected \"FRAME ID NAME\", got \"%s\"", lineNumber, excerpt(line).c_str());
      return false;
    }
    if (!parseInt64(frameWord, &entry.frame) || entry.frame < 0) {
      *error = format("line %d: frame number \"%s\" is not a whole number of 0 or more", lineNumber,
                      excerpt(frameWord).c_str());
      return false;
    }
    if (!parseInt64(idWord, &entry.channel.id)) {
      *error = format("line %d: channel id \"%s\" is not a signed 64-bit number", lineNumber,
                      excerpt(idWord).c_str());
      return false;
    }
    if (!utf8ToCp1251(rest, &entry.channel.name)) {
      *error = format("line %d: channel name \"%s\" is not UTF-8 text that code page 1251 can hold",
                      lineNumber, excerpt(rest).c_str());
      return false;
    }
    // Frames must rise strictly: lines "0 1 A" then "0 2 B" fail on the second.
    if (!entries->empty() && entry.frame <= entries->back().frame) {
      *error = format("line %d: frame %lld does not come after frame %lld of the line before", lineNumber,
                      static_cast<long long>(entry.frame), static_cast<long long>(entries->back().frame));
      return false;
    }
    entries->push_back(std::move(entry));
  }
  return true;
}

bool parseChannelArgument(std::string_view text, ShownChannel* channel, std::string* error) {
  // As in a schedule line, a channel without a name has an empty one.
  size_t colon = text.find(':');
  // Without a colon, substr(0, npos) below takes the whole text as the id and the name stays
  // empty, so "5" gives channel 5 with an empty name.
  std::string_view name = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (!parseInt64(text.substr(0, colon), &channel->id)) {
    *error = format("--channel wants ID:NAME (or ID alone) with a signed 64-bit ID, got \"%s\"",
                    excerpt(text).c_str());
    return false;
  }
  if (!utf8ToCp1251(name, &channel->name)) {
    *error = "--channel: the name is not text that code page 1251 can hold";
    return false;
  }
  return true;
}

}  // namespace qvf::host
