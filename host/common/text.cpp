#include "host/common/text.h"

#include <windows.h>

namespace qvf::host {
namespace {

constexpr UINT kCodePage1251 = 1251;

std::wstring toWide(UINT codePage, DWORD flags, std::string_view text, bool* ok) {
  *ok = true;
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) {
    *ok = false;
    return std::wstring();
  }
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  bool ok = false;
  return toWide(CP_UTF8, 0, utf8, &ok);
}

std::string toUtf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

bool utf8ToCp1251(std::string_view utf8, std::string* cp1251) {
  cp1251->clear();
  bool ok = false;
  std::wstring wide = toWide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, &ok);
  if (!ok) return false;
  if (wide.empty()) return true;
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(kCodePage1251, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                              nullptr, 0, nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return false;
  cp1251->assign(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(kCodePage1251, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      cp1251->data(), n, nullptr, &usedDefault);
  return !usedDefault;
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

std::string cp1251ToUtf8(std::string_view cp1251) {
  bool ok = false;
  return toUtf8(toWide(kCodePage1251, 0, cp1251, &ok));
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
