// Text output of the host. Messages are UTF-8 inside the program; on a
// console they are written as UTF-16 (the console shows them in its own
// encoding), to pipes and files as UTF-8 bytes, which is what programs
// reading a pipe on Linux (and modern Windows tools) expect.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "host/common/format.h"

namespace qvf::host {

// True when the handle is an interactive console (not a pipe or a file).
bool isConsole(HANDLE handle);

void writeOut(std::string_view utf8);
void writeErr(std::string_view utf8);

// What every error line of the host starts with.
inline constexpr std::string_view kErrorPrefix = "qvf-host: ";

// Writes "qvf-host: <message>" as one line to stderr (bytes that are not
// printable text escaped) and returns code.
int printError(int code, std::string_view message);

// True when this program runs under wine.
bool runningUnderWine();

// Text of a Win32 error code, on one line, without the trailing full stop.
std::string errorText(DWORD code);

}  // namespace qvf::host
