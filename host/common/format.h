// Pure text helpers of the host (no Windows headers, so that the parsers
// built on them compile and are tested natively too).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvf::host {

// printf-style formatting into a std::string (the C99 conversions, %zu and
// %lld included, on every platform).
#ifdef _WIN32
std::string format(const char* pattern, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
#endif

// A signed 64-bit decimal number, the whole text (an optional leading '+').
bool parseInt64(std::string_view text, int64_t* value);

// The text with ASCII letters lower-cased (other bytes as they are).
std::string asciiLower(std::string_view text);

}  // namespace qvf::host
