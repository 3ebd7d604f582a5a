// A test-only DLL that leaks on purpose, one thing per load, chosen by the
// environment variable QVF_PLANTED_LEAK when it loads: "handle" (an event),
// "memory" (24 KB from the process heap), "tls" (a TLS index), "gdi" (a
// brush), "user" (a menu).
// It shows that each count of the load-cycle test sees a leak of that size.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char kind[16] = {};
  DWORD n = GetEnvironmentVariableA("QVF_PLANTED_LEAK", kind, sizeof(kind));
  if (n == 0 || n >= sizeof(kind)) return TRUE;
  if (lstrcmpA(kind, "handle") == 0) {
    CreateEventW(nullptr, TRUE, FALSE, nullptr);
  } else if (lstrcmpA(kind, "memory") == 0) {
    void* block = HeapAlloc(GetProcessHeap(), 0, 24 * 1024);
    if (block != nullptr) FillMemory(block, 24 * 1024, 0x5A);
  } else if (lstrcmpA(kind, "tls") == 0) {
    TlsAlloc();
  } else if (lstrcmpA(kind, "gdi") == 0) {
    CreateSolidBrush(RGB(1, 2, 3));
  } else if (lstrcmpA(kind, "user") == 0) {
    CreateMenu();
  }
  return TRUE;
}
