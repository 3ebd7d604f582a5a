// Text conversions between the host's UTF-8, Windows' UTF-16 and the code
// page 1251 that plug-ins of this interface use for names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvf::host {

// UTF-8 -> UTF-16. Invalid sequences become U+FFFD. (Windows only, as is
// toUtf8; the rest is portable.)
std::wstring widen(std::string_view utf8);

// UTF-16 -> UTF-8.
std::string toUtf8(std::wstring_view wide);

// UTF-8 -> code page 1251. False when the text is not valid UTF-8 or holds a
// character that code page 1251 cannot represent (nothing is replaced).
bool utf8ToCp1251(std::string_view utf8, std::string* cp1251);

// Code page 1251 -> UTF-8 (every byte has a meaning in that code page).
std::string cp1251ToUtf8(std::string_view cp1251);

// The text made safe for one line of a message: control characters and bytes
// that are not UTF-8 become "\xNN" (C1 controls "\u0080"..."\u009F"); other
// text, backslashes included, stays as it is.
std::string printable(std::string_view utf8);

// The lines of a text without their line ends (LF or CR LF); a last line
// without a line end counts too.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace qvf::host
