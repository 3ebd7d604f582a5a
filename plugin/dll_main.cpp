// The loader's calls into the DLL: chooses the frame kernels when the module
// loads (before any call of the host can bring a frame), and gives back what
// the static runtime holds for a thread when it ends and for the module when
// FreeLibrary unloads it.
#include <windows.h>

#include "abi/boundary.h"
#include "plugin/runtime_threads.h"
#include "plugin/vector_switch.h"

extern "C" QVF_BOUNDARY BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      qvf::plugin::applyVectorSwitch();
      break;
    case DLL_THREAD_DETACH:
      qvf::plugin::releaseThreadValues();
      break;
    case DLL_PROCESS_DETACH:
      // At process exit (reserved non-null) other threads are gone already,
      // possibly holding runtime locks: nothing is touched then.
      if (reserved == nullptr) qvf::plugin::releaseRuntimeState();
      break;
    default:
      break;
  }
  return TRUE;
}
