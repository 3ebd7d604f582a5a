/*
 * Reads raw frames from, and writes them to, either a named file or the standard input or output
 * given as "-". Each object remembers in owned_ whether it opened its handle itself, and only
 * those handles are closed. read and write loop over requests of at most kChunk bytes, because a
 * pipe may return or accept less than asked. read tells a whole frame, a clean end, a short tail
 * and a failure apart. sameFile lets a caller notice that the input and the output are the same
 * disk file.
 */
#include "host/run/frame_io.h"

#include "host/common/console.h"
#include "host/common/text.h"

namespace qvf::host {
namespace {

// One MiB per request keeps each size within a DWORD, whatever the frame size.
constexpr DWORD kChunk = 1 << 20;

// A pipe whose writer has closed reports ERROR_BROKEN_PIPE; it is taken as the end of the data,
// not as a failure.
bool isEndOfStream(DWORD code) { return code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF; }

// The standard handle for raw frames ("-"): it must exist and must not be a
// console, which would mangle binary data. what names it in messages.
bool openStandardHandle(DWORD which, const char* what, const char* consoleHint, HANDLE* handle, std::string* error) {
  *handle = GetStdHandle(which);
  if (*handle == nullptr || *handle == INVALID_HANDLE_VALUE) {
    *error = format("there is no %s", what);
    return false;
  }
  if (isConsole(*handle)) {
    *error = format("%s is a console; %s", what, consoleHint);
    return false;
  }
  return true;
}

}  // namespace

FrameInput::~FrameInput() {
  // Standard handles were never owned, so they stay open.
  if (owned_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool FrameInput::open(const std::string& path, std::string* error) {
  if (path == "-") {
    name_ = "standard input";
    return openStandardHandle(STD_INPUT_HANDLE, "standard input", "pipe raw frames in or name a file", &handle_,
                              error);
  }
  name_ = path;
  handle_ = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    // Saved at once, before GetFileAttributesW can replace the last error.
    DWORD code = GetLastError();
    DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      *error = format("%s: is a folder, not a file", path.c_str());
    } else {
      *error = format("%s: %s", path.c_str(), errorText(code).c_str());
    }
    return false;
  }
  owned_ = true;
  return true;
}

FrameInput::Status FrameInput::read(uint8_t* frame, size_t bytes, size_t* got, std::string* error) {
  size_t done = 0;
  while (done < bytes) {
    // Example: a 1280x720 rgb24 frame of 2,764,800 bytes is read as 1,048,576, then 1,048,576,
    // then 667,648 bytes.
    DWORD want = static_cast<DWORD>(bytes - done < kChunk ? bytes - done : kChunk);
    DWORD n = 0;
    if (!ReadFile(handle_, frame + done, want, &n, nullptr)) {
      DWORD code = GetLastError();
      if (!isEndOfStream(code)) {
        *got = done;
        *error = format("reading %s: %s", name_.c_str(), errorText(code).c_str());
        return Status::kError;
      }
      // An end-of-stream error counts as a read of zero bytes.
      n = 0;
    }
    if (n == 0) break;
    done += n;
  }
  *got = done;
  if (done == bytes) return Status::kFrame;
  // Example: 1,000 bytes left in the file for a 2,764,800-byte frame gives kPartial with got
  // 1,000. Nothing left gives kEnd.
  return done == 0 ? Status::kEnd : Status::kPartial;
}

int64_t FrameInput::fileSize() const {
  // Pipes and other non-disk handles have no known size, so -1 is returned.
  if (GetFileType(handle_) != FILE_TYPE_DISK) return -1;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_, &size)) return -1;
  return size.QuadPart;
}

FrameOutput::~FrameOutput() { close(); }

bool FrameOutput::open(const std::string& path, std::string* error) {
  if (path == "-") {
    name_ = "standard output";
    return openStandardHandle(STD_OUTPUT_HANDLE, "standard output", "pipe the raw frames on or name a file",
                              &handle_, error);
  }
  name_ = path;
  // CREATE_ALWAYS empties an existing file before the first frame is written.
  handle_ = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    *error = format("%s: %s", path.c_str(), errorText(GetLastError()).c_str());
    return false;
  }
  owned_ = true;
  return true;
}

bool FrameOutput::write(const uint8_t* data, size_t bytes, std::string* error) {
  size_t done = 0;
  while (done < bytes) {
    DWORD want = static_cast<DWORD>(bytes - done < kChunk ? bytes - done : kChunk);
    DWORD n = 0;
    // A write that moves zero bytes is handled as a failure, so the loop cannot spin forever.
    if (!WriteFile(handle_, data + done, want, &n, nullptr) || n == 0) {
      DWORD code = GetLastError();
      // Both codes come from a pipe whose reading end has gone, so the message says the reader
      // closed it.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA) {
        *error = format("writing %s: the reader closed the pipe", name_.c_str());
      } else {
        *error = format("writing %s: %s", name_.c_str(), errorText(code).c_str());
      }
      return false;
    }
    done += n;
  }
  return true;
}

void FrameOutput::close() {
  if (owned_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  // Reset so that a later close() or the destructor does nothing more.
  handle_ = INVALID_HANDLE_VALUE;
  owned_ = false;
}

bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION ia{};
  BY_HANDLE_FILE_INFORMATION ib{};
  // Only disk files can match; pipes and consoles never compare equal.
  if (GetFileType(a) != FILE_TYPE_DISK || GetFileType(b) != FILE_TYPE_DISK) return false;
  if (!GetFileInformationByHandle(a, &ia) || !GetFileInformationByHandle(b, &ib)) return false;
  // The volume serial number together with the file index identifies the file itself, so two
  // different paths to one file still match.
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace qvf::host
