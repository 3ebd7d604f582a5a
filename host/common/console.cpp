/*
 * Writes UTF-8 text to the standard handles: to a console as wide characters, and to a pipe or
 * file as raw bytes. Also formats error lines, detects Wine by an ntdll export, and turns a system
 * error code into one short line.
 */
#include "host/common/console.h"

#include <cstdarg>
#include <cstdio>

#include "host/common/text.h"

namespace qvf::host {
namespace {

void writeTo(DWORD which, std::string_view utf8) {
  HANDLE handle = GetStdHandle(which);
  // A missing standard handle or empty text writes nothing and reports nothing.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || utf8.empty()) return;
  DWORD written = 0;
  if (isConsole(handle)) {
    std::wstring wide = widen(utf8);
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // Unbuffered on purpose: a message must be out before the process ends,
  // also when it ends from the crash report.
  size_t done = 0;
  // WriteFile may write fewer bytes than asked, so the loop resumes where it stopped. It gives up
  // on failure or on a zero-byte write rather than spin.
  while (done < utf8.size()) {
    if (!WriteFile(handle, utf8.data() + done, static_cast<DWORD>(utf8.size() - done), &written, nullptr) ||
        written == 0) {
      return;
    }
    done += written;
  }
}

}  // namespace

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

void writeOut(std::string_view utf8) { writeTo(STD_OUTPUT_HANDLE, utf8); }

void writeErr(std::string_view utf8) { writeTo(STD_ERROR_HANDLE, utf8); }

// Returns the code it was given, so a command can end with return printError(code, message).
int printError(int code, std::string_view message) {
  std::string line(kErrorPrefix);
  line.append(printable(message));
  line.push_back('\n');
  writeErr(line);
  return code;
}

bool runningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string errorText(DWORD code) {
  wchar_t* buffer = nullptr;
  // English text is asked for first. When the system has none for this code, the second call lets
  // it pick the language.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                           reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0) {
    n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  }
  std::string text;
  if (n > 0 && buffer != nullptr) text = toUtf8(std::wstring_view(buffer, n));
  if (buffer != nullptr) LocalFree(buffer);
  // One line: line breaks become blanks, an insert mark becomes "it", trailing
  // blanks and the full stop go.
  for (size_t mark = text.find("%1"); mark != std::string::npos; mark = text.find("%1")) text.replace(mark, 2, "it");
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  if (text.empty()) text = format("error %lu", static_cast<unsigned long>(code));
  return text;
}

}  // namespace qvf::host
