// Arbitrary bytes as the settings file's image, queried with arbitrary names:
// the reader must stay inside the image, keep its cursor and mark on line
// starts, find only what is there, and always come to an end. Shared by the
// libFuzzer target and by the unit test that replays the committed inputs.
//
// Input layout:
//   byte 0        number n of queries (0..15, low 4 bits)
//   n queries     an operation byte, a length byte L, then L name bytes (the
//                 name is split at its first "=" into section and key for
//                 value lookups)
//   the rest      the image's bytes, held in a buffer of exactly their size
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ini_file.h"

namespace qvf::test {

// The line starts of a text by the line rules, worked out here on their own:
// a CR or LF ends a line, and so does a CR or LF right after it.
inline std::set<int32_t> lineStarts(const std::vector<uint8_t>& bytes) {
  std::set<int32_t> starts{0};
  const auto size = static_cast<int32_t>(bytes.size());
  int32_t at = 0;
  while (at < size) {
    while (at < size && bytes[at] != '\r' && bytes[at] != '\n') ++at;
    if (at == size) break;
    ++at;
    if (at < size && (bytes[at] == '\r' || bytes[at] == '\n')) ++at;
    starts.insert(at);
  }
  starts.insert(size);
  return starts;
}

// Returns an empty text, or what went wrong.
inline std::string checkIniImage(const uint8_t* data, size_t size) {
  size_t at = 0;
  auto u8 = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  struct Query {
    uint8_t op;
    std::string name;
  };
  std::vector<Query> queries;
  const int count = u8() & 15;
  for (int i = 0; i < count; ++i) {
    Query q;
    q.op = u8();
    const size_t length = u8();
    const size_t take = std::min(length, size - at);
    q.name.assign(reinterpret_cast<const char*>(data) + at, take);
    at += take;
    queries.push_back(std::move(q));
  }
  const std::vector<uint8_t> input(data + at, data + size);
  // The image is the file without a leading UTF-8 byte order mark.
  std::vector<uint8_t> bytes = input;
  constexpr uint8_t kBom[3] = {0xEF, 0xBB, 0xBF};
  if (bytes.size() >= 3 && std::equal(kBom, kBom + 3, bytes.begin())) bytes.erase(bytes.begin(), bytes.begin() + 3);
  const std::set<int32_t> starts = lineStarts(bytes);

  IniImage image;
  image.resetImage();
  image.setImage(std::vector<uint8_t>(input));
  const auto imageSize = static_cast<int32_t>(bytes.size());
  if (image.size() != imageSize) return "size not kept";
  const char* first = reinterpret_cast<const char*>(image.bytes().data());
  auto inside = [&](std::string_view view) {
    return view.empty() || (view.data() >= first && view.data() + view.size() <= first + imageSize);
  };
  auto lineAt = [&](int32_t p) {
    int32_t end = p;
    while (end < imageSize && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + p, static_cast<size_t>(end - p));
  };
  auto positionsValid = [&]() -> std::string {
    if (image.cursor() < 0 || image.cursor() > imageSize) return "cursor outside the image";
    if (image.mark() < 0 || (imageSize > 0 && image.mark() >= imageSize)) return "mark outside the image";
    if (starts.count(image.cursor()) == 0) return "cursor not at a line start";
    if (starts.count(image.mark()) == 0) return "mark not at a line start";
    return {};
  };

  // Each query, then a full run of the channel scan as the store makes it.
  for (const Query& q : queries) {
    const std::string_view name(q.name);
    switch (q.op % 5) {
      case 0: {
        std::string_view line;
        if (image.readLine(line) && !inside(line)) return "readLine delivered bytes outside the image";
        break;
      }
      case 1: {
        const int32_t before = image.mark();
        if (image.findSection(name)) {
          const std::string_view header = trimIni(lineAt(image.mark()));
          const std::string wanted = "[" + std::string(trimIni(name)) + "]";
          if (header != wanted) return "findSection stopped at a line that is not the header";
        } else if (image.mark() != before || image.cursor() != before) {
          return "a failed findSection moved the mark or left the cursor elsewhere";
        }
        break;
      }
      case 2: {
        const size_t equals = name.find('=');
        const std::string_view section = name.substr(0, equals);
        const std::string_view key = equals == std::string_view::npos ? std::string_view() : name.substr(equals + 1);
        std::string_view value;
        const bool found = image.readValue(section, key, value);
        if (!inside(value)) return "readValue delivered bytes outside the image";
        if (found && value.empty()) return "readValue found an empty value";
        break;
      }
      case 3: {
        std::string_view value;
        const bool found = image.readValueAtMark(name, value);
        if (!inside(value)) return "readValueAtMark delivered bytes outside the image";
        if (found && value.empty()) return "readValueAtMark found an empty value";
        break;
      }
      default: {
        const int32_t before = image.mark();
        std::string_view section;
        if (image.nextSection(section)) {
          if (!inside(section)) return "nextSection delivered bytes outside the image";
          if (image.mark() <= before) return "nextSection did not move forward";
        } else if (image.mark() != before) {
          return "nextSection moved the mark without finding a header";
        }
        break;
      }
    }
    if (std::string why = positionsValid(); !why.empty()) return why;
  }

  // The channel scan visits each header after the mark once and ends.
  int32_t previous = image.mark();
  std::string_view section;
  int32_t steps = 0;
  while (image.nextSection(section)) {
    if (image.mark() <= previous) return "the channel scan went backwards";
    previous = image.mark();
    std::string_view value;
    image.readValueAtMark("HMirror", value);
    if (!inside(value)) return "a value outside the image";
    if (++steps > imageSize) return "the channel scan does not end";
    if (std::string why = positionsValid(); !why.empty()) return why;
  }
  return {};
}

}  // namespace qvf::test
