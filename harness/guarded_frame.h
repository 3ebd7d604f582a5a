// A frame buffer that touches an inaccessible page on one side, so that any
// read or write past that edge of the frame faults at once. The readable pages
// between the two no-access pages can be filled and compared as a whole, so
// that a write elsewhere outside the frame shows too.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace qvf::harness {

enum class GuardSide {
  AfterEnd,     // the frame's last byte is the last accessible byte
  BeforeStart,  // the byte before the frame's first one is inaccessible
};

class GuardedFrame {
 public:
  GuardedFrame(size_t size, GuardSide side) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    size_t page = info.dwPageSize;
    size_t dataPages = (size + page - 1) / page;
    if (dataPages == 0) dataPages = 1;
    total_ = (dataPages + 2) * page;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, total_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base_ == nullptr) return;
    DWORD old = 0;
    bool guarded = VirtualProtect(base_, page, PAGE_NOACCESS, &old) &&
                   VirtualProtect(base_ + total_ - page, page, PAGE_NOACCESS, &old);
    if (!guarded) return;
    readable_ = base_ + page;
    readableSize_ = dataPages * page;
    data_ = side == GuardSide::AfterEnd ? base_ + total_ - page - size : base_ + page;
  }
  ~GuardedFrame() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
  }
  GuardedFrame(const GuardedFrame&) = delete;
  GuardedFrame& operator=(const GuardedFrame&) = delete;

  // Null when the pages could not be set up.
  uint8_t* data() const { return data_; }
  // Every accessible byte: the frame and the rest of its pages.
  uint8_t* readable() const { return readable_; }
  size_t readableSize() const { return readableSize_; }

 private:
  size_t total_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  uint8_t* readable_ = nullptr;
  size_t readableSize_ = 0;
};

// Fills bytes with a pattern that differs from byte to byte and from seed to
// seed, so that any byte moved or changed shows.
inline void fillPattern(uint8_t* bytes, size_t size, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<uint8_t>(state >> 24);
  }
}

}  // namespace qvf::harness
