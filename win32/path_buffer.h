// The one fixed-size buffer through which ANSI system calls hand back paths.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

namespace qvf::win32 {

// A zero-filled buffer of 260 characters for calls that write a path into
// caller memory. Reading it back never goes past the buffer, also when the
// call truncated the text and left it without its terminating NUL.
class PathBuffer {
 public:
  static constexpr DWORD kCapacity = MAX_PATH;

  char* data() { return data_; }
  DWORD capacity() const { return kCapacity; }

  // The text up to the first NUL, at most kCapacity - 1 characters.
  std::string text() {
    data_[kCapacity - 1] = '\0';
    return std::string(data_, strnlen(data_, kCapacity - 1));
  }

 private:
  char data_[kCapacity] = {};
};

}  // namespace qvf::win32
