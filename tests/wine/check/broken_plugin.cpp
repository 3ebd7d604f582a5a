// A plug-in of interface version 3 that breaks one rule on request, for the
// tests of `qvf-host check`. Without a fault it keeps every rule the checker
// looks at: it inverts frames in place, shows a small window (two check boxes
// and a button that runs a modal loop of its own, as an about box does) on
// ShowSettings and closes it and ends that loop at Done, from any thread. The environment
// variable QVF_BROKEN_FAULT names the one fault to plant:
//   version             Quorvane_Plugin_Version answers 2
//   descriptor-outside  the descriptor lives on the heap
//   null-entry          the Reserved entry point is null
//   names-differ        the two name fields point at different texts
//   name-unterminated   the display name has no NUL within 300 bytes
//   entry-in-data       the Reserved entry point points into data
//   stack-sse           Reserved stores an SSE register to a stack slot it
//                       takes for 16-byte aligned (faults on other stacks)
//   clobber-ebx, direction-flag, mxcsr, x87-tag, upper-state
//                       Reserved breaks that part of the calling convention
//   stdcall-entry       Reserved is stdcall: it pops its argument
//   x87-precision       Reserved sets the x87 precision to single (24 bits)
//   write-past-end      Process inverts one byte past the frame's end
//   rgb24-stride4       Process walks RGB24 frames at 4 bytes a pixel
//   touch-unknown       Process changes frames of unknown pixel formats
//   crash-process       Process writes through a null pointer
//   fail-fast           Process ends the process with 0xC0000409, as a failed
//                       stack-protector check does, without any exception
//   leak-handle, leak-gdi, leak-user, leak-memory
//                       Init leaks an event, a brush, a menu, 64 KB
//   window-left         Done leaves the window open
//   destroy-any-thread  Done calls DestroyWindow from whatever thread calls it
//                       (which fails on any thread but the window's own)
//   done-deadlock       Done on another thread sends to the window and waits
//   done-twice          the second Done crashes
//   modal-survives-done Done leaves the button's modal loop running
// Built with QVF_BROKEN_DECORATED_EXPORTS, it exports its two functions under
// the names a compiler gives them without extern "C" or with stdcall: the
// descriptor export C++-mangled, the version export as "...@0".
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "abi/host_records.h"
#include "harness/misaligned_call.h"

namespace {

using qvf::FormatInfo;
using qvf::FrameInfo;
using qvf::InitInfo;

bool fault(const char* name) {
  char value[64] = {};
  return GetEnvironmentVariableA("QVF_BROKEN_FAULT", value, sizeof(value)) > 0 && std::strcmp(value, name) == 0;
}

int32_t gWidth = 0;
int32_t gHeight = 0;
int32_t gFormat = 0;
HWND gWindow = nullptr;
int gDoneCalls = 0;
WNDPROC gStaticProc = nullptr;
bool gInModalLoop = false;
constexpr int kModalButton = 100;

// The window's procedure: a STATIC window's, plus the button's modal loop.
LRESULT CALLBACK settingsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == kModalButton && HIWORD(wParam) == BN_CLICKED) {
    gInModalLoop = true;
    MSG msg{};
    while (gInModalLoop && GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return 0;
  }
  return CallWindowProcA(gStaticProc, window, message, wParam, lParam);
}

QVF_BOUNDARY void QVF_CDECL brokenInit(InitInfo*) {
  gDoneCalls = 0;
  if (fault("leak-handle")) CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (fault("leak-gdi")) CreateSolidBrush(RGB(1, 2, 3));
  if (fault("leak-user")) CreateMenu();
  if (fault("leak-memory")) VirtualAlloc(nullptr, 64 * 1024, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

QVF_BOUNDARY int32_t QVF_CDECL brokenSetFormat(FormatInfo* format) {
  gWidth = format->width;
  gHeight = format->height;
  gFormat = format->pixelFormat;
  return 1;
}

QVF_BOUNDARY int32_t QVF_CDECL brokenProcess(FrameInfo* frame) {
  if (fault("crash-process")) {
    volatile uint8_t* nowhere = nullptr;
    *nowhere = 1;
  }
  if (fault("fail-fast")) TerminateProcess(GetCurrentProcess(), 0xC0000409);
  if (frame->pixels == nullptr) return 0;
  const bool known = gFormat == qvf::kPixelFormatYuy2 || gFormat == qvf::kPixelFormatRgb24;
  if (!known) {
    if (fault("touch-unknown")) frame->pixels[0] ^= 0xFF;
    return 1;
  }
  const size_t perPixel = gFormat == qvf::kPixelFormatRgb24 ? (fault("rgb24-stride4") ? 4 : 3) : 2;
  size_t size = gWidth > 0 && gHeight > 0 ? static_cast<size_t>(gWidth) * gHeight * perPixel : 0;
  for (size_t i = 0; i < size; ++i) frame->pixels[i] = static_cast<uint8_t>(~frame->pixels[i]);
  if (fault("write-past-end")) frame->pixels[size] = static_cast<uint8_t>(~frame->pixels[size]);
  return 1;
}

QVF_BOUNDARY void QVF_CDECL brokenReserved(void*) {}

QVF_BOUNDARY void QVF_CDECL brokenShowSettings(void* hostWindow) {
  HWND owner = hostWindow != nullptr ? *static_cast<HWND*>(hostWindow) : nullptr;
  if (gWindow != nullptr && IsWindow(gWindow)) return;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  gWindow = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "Broken", WS_POPUP | WS_CAPTION | WS_VISIBLE, 60, 60, 200,
                            100, owner, nullptr, instance, nullptr);
  if (gWindow == nullptr) return;
  gStaticProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(gWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(settingsProc)));
  for (int i = 0; i < 2; ++i) {
    CreateWindowExA(0, "BUTTON", i == 0 ? "One" : "Two", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 4 + 20 * i,
                    120, 18, gWindow, nullptr, instance, nullptr);
  }
  CreateWindowExA(0, "BUTTON", "Loop", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 46, 60, 20, gWindow,
                  reinterpret_cast<HMENU>(kModalButton), instance, nullptr);
}

QVF_BOUNDARY void QVF_CDECL brokenDone(void*) {
  if (++gDoneCalls == 2 && fault("done-twice")) {
    volatile uint8_t* nowhere = nullptr;
    *nowhere = 2;
  }
  if (!fault("modal-survives-done")) gInModalLoop = false;
  if (gWindow == nullptr || fault("window-left")) return;
  if (GetWindowThreadProcessId(gWindow, nullptr) == GetCurrentThreadId() || fault("destroy-any-thread")) {
    DestroyWindow(gWindow);
  } else if (fault("done-deadlock")) {
    SendMessageA(gWindow, WM_CLOSE, 0, 0);
  } else {
    // The window's own thread closes it when it next handles messages.
    PostMessageA(gWindow, WM_CLOSE, 0, 0);
  }
  gWindow = nullptr;
}

}  // namespace

// Entry points that break the calling convention (cdecl, argument ignored);
// the MXCSR and x87 ones are the checker's own harness spoilers.
extern "C" void brokenAlignedSpill(void*);
extern "C" void brokenClobberEbx(void*);
extern "C" void brokenSetDirectionFlag(void*);
extern "C" void brokenDirtyUpperState(void*);
extern "C" void brokenSinglePrecision(void*);
extern "C" void __stdcall brokenStdcall(void*);

// brokenAlignedSpill: on a stack 16-byte aligned at the call, ESP is 16n-4 on
// entry and 16n after taking 28 bytes, so MOVAPS works; on any other stack it
// faults.
asm(R"(
    .text
    .globl _brokenAlignedSpill
_brokenAlignedSpill:
    subl $28, %esp
    movaps %xmm0, (%esp)
    addl $28, %esp
    ret
    .globl _brokenClobberEbx
_brokenClobberEbx:
    xorl %ebx, %ebx
    ret
    .globl _brokenSetDirectionFlag
_brokenSetDirectionFlag:
    std
    ret
    .globl _brokenDirtyUpperState
_brokenDirtyUpperState:
    vinsertf128 $1, %xmm0, %ymm0, %ymm0
    ret
    .globl _brokenSinglePrecision
_brokenSinglePrecision:
    subl $4, %esp
    fnstcw (%esp)
    andw $0xFCFF, (%esp)
    fldcw (%esp)
    addl $4, %esp
    ret
    .globl _brokenStdcall@4
_brokenStdcall@4:
    ret $4
)");

namespace {

constexpr char kName[] = "Broken";
constexpr char kOtherName[] = "Broken too";
char gLongName[300];
const uint8_t kNotCode[16] = {0xC3};

qvf::PluginDescriptor gDescriptor;
qvf::PluginDescriptor* gHeapCopy = nullptr;

}  // namespace

// The two exports, under their own names or (broken_plugin_decorated.def)
// under the names a compiler gives them without extern "C" (C++-mangled) and
// as stdcall ("...@0").
#ifdef QVF_BROKEN_DECORATED_EXPORTS
#define BROKEN_EXPORT
#define BROKEN_DESCRIPTOR_EXPORT brokenDescriptorExport()
#define BROKEN_VERSION_EXPORT __stdcall brokenVersionExport()
#else
#define BROKEN_EXPORT __declspec(dllexport)
#define BROKEN_DESCRIPTOR_EXPORT Quorvane_Plugin_PR()
#define BROKEN_VERSION_EXPORT QVF_CDECL Quorvane_Plugin_Version()
#endif

extern "C" {

BROKEN_EXPORT const qvf::PluginDescriptor* QVF_CDECL BROKEN_DESCRIPTOR_EXPORT;
BROKEN_EXPORT int32_t BROKEN_VERSION_EXPORT;

const qvf::PluginDescriptor* QVF_CDECL BROKEN_DESCRIPTOR_EXPORT {
  gDescriptor = {kName,         kName,          brokenInit,         brokenSetFormat,
                 brokenProcess, brokenReserved, brokenShowSettings, brokenDone};
  using Entry = void(QVF_CDECL*)(void*);
  struct {
    const char* fault;
    Entry reserved;
  } const reservedFaults[] = {{"stack-sse", brokenAlignedSpill},
                              {"clobber-ebx", brokenClobberEbx},
                              {"direction-flag", brokenSetDirectionFlag},
                              {"mxcsr", reinterpret_cast<Entry>(qvf::harness::qvfSpoilMxcsr)},
                              {"x87-tag", reinterpret_cast<Entry>(qvf::harness::qvfSpoilTagWord)},
                              {"upper-state", brokenDirtyUpperState},
                              {"x87-precision", brokenSinglePrecision},
                              {"stdcall-entry", reinterpret_cast<Entry>(brokenStdcall)}};
  for (const auto& f : reservedFaults) {
    if (fault(f.fault)) gDescriptor.reserved = f.reserved;
  }
  if (fault("null-entry")) gDescriptor.reserved = nullptr;
  if (fault("entry-in-data")) gDescriptor.reserved = reinterpret_cast<Entry>(const_cast<uint8_t*>(kNotCode));
  if (fault("names-differ")) gDescriptor.name2 = kOtherName;
  if (fault("name-unterminated")) {
    std::memset(gLongName, 'A', sizeof(gLongName));
    gDescriptor.name = gDescriptor.name2 = gLongName;
  }
  if (fault("descriptor-outside")) {
    if (gHeapCopy == nullptr) {
      gHeapCopy = static_cast<qvf::PluginDescriptor*>(HeapAlloc(GetProcessHeap(), 0, sizeof(qvf::PluginDescriptor)));
    }
    *gHeapCopy = gDescriptor;
    return gHeapCopy;
  }
  return &gDescriptor;
}

int32_t BROKEN_VERSION_EXPORT { return fault("version") ? 2 : 3; }

}
