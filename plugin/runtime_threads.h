// The DLL's own implementation of the few POSIX thread calls that the static
// C and C++ runtime makes: the unwinder's frame table lock and one-time
// set-up, TLS emulation (the per-thread exception state), the emergency
// exception pool's lock and the guards of function-local statics. With these
// in the DLL the thread library is not linked at all: that library keeps a
// record of every thread it meets (two kernel handles, memory) and a TLS slot
// that FreeLibrary never gives back, so a DLL linking it would leak them on
// every load and unload.
//
// Locks and one-time calls spin and then sleep: they guard runtime tables
// taken for microseconds, and rarely (an exception thrown, a first call).
// Module state that is locked for long uses qvf::Mutex.
#pragma once

namespace qvf::plugin {

// DLL_THREAD_DETACH: runs the destructors of the exiting thread's values
// (TLS emulation frees the thread's variables).
void releaseThreadValues();

// DLL_PROCESS_DETACH by FreeLibrary: runs the destructors of every thread's
// values, gives back the TLS slots and calls __gnu_cxx::__freeres (the C++
// runtime's emergency exception pool where it is linked; the plug-in defines
// its own exception allocation, with nothing to free).
// Later calls of the thread functions find no slots and store nothing
// (a key made afterwards is one that stores nothing).
void releaseRuntimeState();

}  // namespace qvf::plugin
