// The Windows side of the host's text: UTF-8 <-> UTF-16 through the system.
#include <windows.h>

#include "host/common/text.h"

namespace qvf::host {

std::wstring widen(std::string_view utf8) {
  // An empty input returns at once, since a length of zero would make the system call fail.
  if (utf8.empty()) return std::wstring();
  // The first call, with no buffer, asks only for the length in UTF-16 units; the second fills a
  // string of exactly that size.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // A failed conversion gives an empty string, not an error.
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string toUtf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  // Same two-pass pattern: measure the UTF-8 length first, then convert into a string of that
  // size.
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

}  // namespace qvf::host
