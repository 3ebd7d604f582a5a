/*
 * Converts between UTF-8, wide strings and code page 1251 with the Win32 conversion calls, each
 * made twice: once for the length and once into a buffer of that length. widen, toUtf8 and
 * cp1251ToUtf8 return an empty string on failure, while utf8ToCp1251 reports failure and refuses
 * invalid UTF-8 or characters without an exact 1251 form.
 */
#include "host/text.h"

#include <windows.h>

namespace qvf::host {
namespace {

constexpr UINT kCodePage1251 = 1251;

std::wstring toWide(UINT codePage, DWORD flags, std::string_view text, bool* ok) {
  *ok = true;
  // Empty input counts as success and skips the API calls.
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
  // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail instead of being replaced.
  std::wstring wide = toWide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, &ok);
  if (!ok) return false;
  if (wide.empty()) return true;
  BOOL usedDefault = FALSE;
  // With WC_NO_BEST_FIT_CHARS, a character lacking an exact mapping gets the default character,
  // which sets usedDefault and makes this function return false.
  int n = WideCharToMultiByte(kCodePage1251, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                              nullptr, 0, nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return false;
  cp1251->assign(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(kCodePage1251, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      cp1251->data(), n, nullptr, &usedDefault);
  return !usedDefault;
}

std::string cp1251ToUtf8(std::string_view cp1251) {
  bool ok = false;
  return toUtf8(toWide(kCodePage1251, 0, cp1251, &ok));
}

}  // namespace qvf::host
