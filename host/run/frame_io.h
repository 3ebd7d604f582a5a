// Raw frames in and out: files or the standard streams, read and written as
// bytes through the Win32 handles (no text-mode translation anywhere).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvf::host {

class FrameInput {
 public:
  enum class Status { kFrame, kEnd, kPartial, kError };

  FrameInput() = default;
  ~FrameInput();
  FrameInput(const FrameInput&) = delete;
  FrameInput& operator=(const FrameInput&) = delete;

  // "-" is standard input (it must not be an interactive console).
  bool open(const std::string& path, std::string* error);

  // Reads one frame of `bytes` bytes. kEnd: no byte was left; kPartial: the
  // input ended inside the frame (`*got` bytes came); kError: `*error` says why.
  Status read(uint8_t* frame, size_t bytes, size_t* got, std::string* error);

  // Size in bytes when the input is a file, else -1.
  int64_t fileSize() const;
  HANDLE handle() const { return handle_; }
  const std::string& name() const { return name_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool owned_ = false;
  std::string name_;
};

class FrameOutput {
 public:
  FrameOutput() = default;
  ~FrameOutput();
  FrameOutput(const FrameOutput&) = delete;
  FrameOutput& operator=(const FrameOutput&) = delete;

  // "-" is standard output (refused when it is an interactive console);
  // a file is created or truncated.
  bool open(const std::string& path, std::string* error);
  bool write(const uint8_t* data, size_t bytes, std::string* error);
  // Closes a file (a no-op for standard output).
  void close();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool owned_ = false;
  std::string name_;
};

// True when both handles are the same file on disk.
bool sameFile(HANDLE a, HANDLE b);

}  // namespace qvf::host
