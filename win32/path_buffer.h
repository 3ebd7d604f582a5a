// The one fixed-size buffer through which system calls hand back paths.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>

namespace qvf::win32 {

// A zero-filled buffer of 260 UTF-16 units for wide calls that write a path
// into caller memory. Reading it back never goes past the buffer, also when
// the call truncated the text and left it without its terminating NUL.
class PathBuffer {
 public:
  static constexpr DWORD kCapacity = MAX_PATH;

  wchar_t* data() { return data_; }
  DWORD capacity() const { return kCapacity; }

  // The text up to the first NUL, at most kCapacity - 1 units.
  std::wstring text() {
    data_[kCapacity - 1] = L'\0';
    return std::wstring(data_, wcsnlen(data_, kCapacity - 1));
  }

 private:
  wchar_t data_[kCapacity] = {};
};

}  // namespace qvf::win32
