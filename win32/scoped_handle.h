// Owning wrappers for operating-system handles. One template carries the
// ownership rules; a small traits class per handle kind says what the invalid
// value is and how the handle is released.
#pragma once

#include <windows.h>

namespace qvf::win32 {

// Owns one handle described by Traits:
//   using Handle = ...;
//   static Handle nullHandle();
//   static bool isValid(Handle);
//   static bool close(Handle);   // false on failure, with the last error set
// Copying is not allowed; ownership moves explicitly (take) or by move.
// Releasing a handle on the way (destructor, set, a successful close) leaves
// the thread's last error as it was, so cleanup never hides why an earlier
// call failed.
template <class Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;

  ScopedHandle() : handle_(Traits::nullHandle()) {}
  explicit ScopedHandle(Handle handle) : handle_(Traits::nullHandle()) { set(handle); }
  ~ScopedHandle() { release(); }

  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.take()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) set(other.take());
    return *this;
  }

  bool isValid() const { return Traits::isValid(handle_); }
  Handle get() const { return handle_; }

  // Releases the handle held so far and takes ownership of handle (an invalid
  // value leaves the wrapper empty).
  void set(Handle handle) {
    if (handle_ == handle) return;
    release();
    if (Traits::isValid(handle)) handle_ = handle;
  }

  // Gives up ownership without releasing the handle.
  [[nodiscard]] Handle take() {
    Handle handle = handle_;
    handle_ = Traits::nullHandle();
    return handle;
  }

  // Releases the handle now; false when the system reported a failure (for a
  // file that was written, the last chance to learn about a lost write), and
  // then the last error says why.
  bool close() {
    if (!Traits::isValid(handle_)) return true;
    const DWORD lastError = GetLastError();
    if (!Traits::close(take())) return false;
    SetLastError(lastError);
    return true;
  }

 private:
  // Releases the handle, whatever the outcome, keeping the last error.
  void release() {
    const DWORD lastError = GetLastError();
    close();
    SetLastError(lastError);
  }

  Handle handle_;
};

// Kernel object handles (files, events, processes): invalid when null or
// INVALID_HANDLE_VALUE, released by CloseHandle.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle nullHandle() { return nullptr; }
  static bool isValid(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static bool close(Handle handle) { return CloseHandle(handle) != 0; }
};

// Open registry keys, released by RegCloseKey.
struct RegistryKeyTraits {
  using Handle = HKEY;
  static Handle nullHandle() { return nullptr; }
  static bool isValid(Handle handle) { return handle != nullptr; }
  static bool close(Handle handle) {
    const LONG result = RegCloseKey(handle);
    if (result != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(result));
    return result == ERROR_SUCCESS;
  }
};

using ScopedKernelHandle = ScopedHandle<KernelHandleTraits>;
using ScopedRegistryKey = ScopedHandle<RegistryKeyTraits>;

}  // namespace qvf::win32
