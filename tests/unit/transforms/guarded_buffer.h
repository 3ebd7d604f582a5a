// Test buffers placed against a no-access page, so that a kernel reading or
// writing one byte past the frame (or before it) faults at once, and with
// known guard bytes on the side that stays accessible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qvf::test {

class GuardedBuffer {
 public:
  enum class Placement {
    EndAtPage,    // the last frame byte is the last byte before a no-access page
    StartAtPage,  // the first frame byte is the first byte after a no-access page
    Inside,       // guard bytes on both sides, the frame at the given offset from a 64-byte boundary
  };
  static constexpr uint8_t kGuard = 0xA5;
  static constexpr size_t kSlack = 128;  // guard bytes on each side for Inside

  GuardedBuffer(size_t size, Placement placement, size_t offset = 0) : size_(size) {
    page_ = pageSize();
    const size_t body = size + 2 * kSlack + 64;
    accessible_ = (body + page_ - 1) / page_ * page_;
    total_ = accessible_ + 2 * page_;
    base_ = static_cast<uint8_t*>(mapPages(total_));
    if (base_ == nullptr) std::abort();
    protect(base_, page_);
    protect(base_ + page_ + accessible_, page_);
    uint8_t* first = base_ + page_;
    std::memset(first, kGuard, accessible_);
    switch (placement) {
      case Placement::EndAtPage: data_ = first + accessible_ - size; break;
      case Placement::StartAtPage: data_ = first; break;
      case Placement::Inside: data_ = first + kSlack + offset % 64; break;
    }
  }
  ~GuardedBuffer() { unmapPages(base_, total_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

  // True when every accessible byte outside the frame still holds kGuard.
  bool guardsIntact() const {
    const uint8_t* first = base_ + page_;
    for (const uint8_t* p = first; p < data_; ++p)
      if (*p != kGuard) return false;
    for (const uint8_t* p = data_ + size_; p < first + accessible_; ++p)
      if (*p != kGuard) return false;
    return true;
  }

 private:
#ifdef _WIN32
  static size_t pageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
  }
  static void* mapPages(size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  }
  static void protect(void* p, size_t bytes) {
    DWORD old;
    VirtualProtect(p, bytes, PAGE_NOACCESS, &old);
  }
  static void unmapPages(void* p, size_t) { VirtualFree(p, 0, MEM_RELEASE); }
#else
  static size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
  static void* mapPages(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  static void protect(void* p, size_t bytes) { mprotect(p, bytes, PROT_NONE); }
  static void unmapPages(void* p, size_t bytes) { munmap(p, bytes); }
#endif

  size_t size_;
  size_t page_ = 0, accessible_ = 0, total_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

}  // namespace qvf::test
