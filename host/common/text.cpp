#include "host/common/text.h"

#include <cstdint>

namespace qvf::host {
namespace {

// Code page 1251, bytes 0x80 to 0xBF (0xC0 to 0xFF are U+0410 to U+044F in
// order; 0x98, which the code page leaves unassigned, stands for U+0098 as
// it does in Windows' own table).
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C,
    0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A,
    0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9,
    0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

char32_t cp1251ToCodePoint(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
  return kCp1251High[byte - 0x80];
}

// The code page 1251 byte of a code point; false when it has none.
bool codePointToCp1251(char32_t code, unsigned char* byte) {
  if (code < 0x80) {
    *byte = static_cast<unsigned char>(code);
    return true;
  }
  if (code >= 0x0410 && code <= 0x044F) {
    *byte = static_cast<unsigned char>(0xC0 + (code - 0x0410));
    return true;
  }
  for (int i = 0; i < 64; ++i) {
    if (kCp1251High[i] == code) {
      *byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

// The length of the well-formed UTF-8 sequence at text[i] and its code
// point; 0 when the bytes there are no such sequence (overlong forms,
// surrogates and values above U+10FFFF included).
size_t decodeUtf8(std::string_view text, size_t i, char32_t* code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  char32_t value = lead & (0xFF >> (length + 1));
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

void appendUtf8(char32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

bool utf8ToCp1251(std::string_view utf8, std::string* cp1251) {
  cp1251->clear();
  for (size_t i = 0; i < utf8.size();) {
    char32_t code = 0;
    const size_t length = decodeUtf8(utf8, i, &code);
    unsigned char byte = 0;
    if (length == 0 || !codePointToCp1251(code, &byte)) {
      cp1251->clear();
      return false;
    }
    cp1251->push_back(static_cast<char>(byte));
    i += length;
  }
  return true;
}

std::string cp1251ToUtf8(std::string_view cp1251) {
  std::string out;
  for (char c : cp1251) appendUtf8(cp1251ToCodePoint(static_cast<unsigned char>(c)), &out);
  return out;
}

std::string printable(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // Length of a well-formed sequence at i (no overlong forms, no
    // surrogates, nothing above U+10FFFF), 0 if there is none.
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (length > 1) {
      if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) length = 0;
      for (size_t k = 2; length != 0 && k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) length = 0;
      }
    }
    if (length == 0 || (length == 1 && (lead < 0x20 || lead == 0x7F))) {
      out += "\\x";
      out += kHex[lead >> 4];
      out += kHex[lead & 0xF];
      ++i;
    } else if (length == 2 && lead == 0xC2 && byte(i + 1) < 0xA0) {
      out += "\\u00";
      out += kHex[byte(i + 1) >> 4];
      out += kHex[byte(i + 1) & 0xF];
      i += 2;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::vector<std::string> splitLines(std::string_view text) {
  // Split by hand: string streams would bring the C++ runtime's whole locale
  // machinery into the program.
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

}  // namespace qvf::host
