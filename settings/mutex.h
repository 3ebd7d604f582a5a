// The lock of the settings store and of the module's other shared state. On
// Windows a critical section, made with the object and released with it, so a
// module that is loaded and unloaded many times leaves nothing behind (the
// C++ runtime's std::mutex there goes through a thread library that keeps
// per-thread records past an unload). Elsewhere it is std::mutex.
#pragma once

#if defined(_WIN32)

namespace qvf {

// Meets the Lockable requirements (std::lock_guard, std::unique_lock).
// Not recursive: a second lock by the owner is not allowed.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void unlock();

 private:
  // A CRITICAL_SECTION (24 bytes on i686, 40 on x86-64); no Windows header here.
  alignas(void*) unsigned char state_[sizeof(void*) == 4 ? 24 : 40];
};

}  // namespace qvf

#else

#include <mutex>

namespace qvf {

using Mutex = std::mutex;

}  // namespace qvf

#endif
