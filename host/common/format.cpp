/*
 * Formats printf-style text into a std::string, parses whole-text signed 64-bit decimals and
 * lower-cases ASCII letters.
 */
#include "host/common/format.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>

namespace qvf::host {

std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  va_list copy;
  va_copy(copy, args);
  // The first vsnprintf only measures and consumes its list, hence the copy; zero or a negative
  // result gives an empty string.
  int n = std::vsnprintf(nullptr, 0, pattern, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    // One extra byte for the terminator vsnprintf writes, trimmed off afterwards.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), pattern, args);
    text.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return text;
}

bool parseInt64(std::string_view text, int64_t* value) {
  if (text.empty()) return false;
  // std::from_chars rejects a leading '+', so one is stripped here and a second, as in "++5", is
  // refused; a '-' goes on to from_chars, and overflow returns false.
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace qvf::host
