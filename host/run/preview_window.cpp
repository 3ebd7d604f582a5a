/*
 * Shows frames delivered from another thread in a Win32 window. showFrame converts a frame, stores
 * it as BGRX under mutex_, and posts at most one pending kFrameReady message. The window thread
 * then invalidates the window, and WM_PAINT stretches the latest buffer over the client area.
 * runMessageLoop pumps messages on the creating thread while it waits on the frame thread's
 * handle. Closing the window only sets closeRequested_; the loop then cancels the frame thread's
 * synchronous I/O and gives it graceMs to end.
 */
#include "host/run/preview_window.h"

#include <algorithm>

#include "host/common/console.h"
#include "host/common/crash_report.h"
#include "host/common/text.h"

namespace qvf::host {
namespace {

constexpr UINT kFrameReady = WM_APP + 1;
constexpr wchar_t kClassName[] = L"QvfHostPreview";

bool registerClass() {
  // Registration happens once per process. A failed attempt leaves `registered` false, so the next
  // call tries again.
  static bool registered = false;
  if (registered) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  // Messages that come before the window procedure is replaced get default handling.
  wc.lpfnWndProc = DefWindowProcW;  // replaced per window in create()
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kClassName;
  registered = RegisterClassExW(&wc) != 0;
  return registered;
}

std::string displayVariable() {
  wchar_t value[256] = {};
  DWORD n = GetEnvironmentVariableW(L"DISPLAY", value, 256);
  // Used only in an error message. The result is empty when DISPLAY is unset or 256 characters or
  // longer.
  return n > 0 && n < 256 ? toUtf8(value) : std::string();
}

}  // namespace

PreviewWindow::~PreviewWindow() { destroy(); }

bool PreviewWindow::create(const FrameGeometry& geometry, const std::string& title, std::string* error) {
  geometry_ = geometry;
  // The buffer is zeroed so the fourth byte of each pixel stays 0; the conversion below writes
  // only the first three.
  bgrx_.assign(static_cast<size_t>(geometry.width) * static_cast<size_t>(geometry.height) * 4, 0);
  rgb_.assign(static_cast<size_t>(geometry.width) * static_cast<size_t>(geometry.height) * 3, 0);
  if (!registerClass()) {
    *error = format("cannot register the preview window class: %s", errorText(GetLastError()).c_str());
    return false;
  }
  // Client area: the frame, scaled down to fit 960x720 if larger.
  int32_t w = geometry.width;
  int32_t h = geometry.height;
  // A 1920x1080 frame gives min(1, 0.5, 0.667) = 0.5, a 960x540 client area. Smaller frames are
  // never enlarged.
  double scale = std::min({1.0, 960.0 / w, 720.0 / h});
  RECT rect{0, 0, std::max(160, static_cast<int>(w * scale)), std::max(90, static_cast<int>(h * scale))};
  const DWORD style = WS_OVERLAPPEDWINDOW;
  // Grows the rectangle from the client size to the full window size, including border and
  // caption.
  AdjustWindowRect(&rect, style, FALSE);
  window_ = CreateWindowExW(0, kClassName, widen(title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                            rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) {
    DWORD code = GetLastError();
    // Under wine the usual reason is a missing or unreachable X display.
    *error = runningUnderWine() ? format("needs a display: cannot create the host window (%s); under wine, DISPLAY "
                                      "must name a running X server (it is \"%s\")",
                                      errorText(code).c_str(), displayVariable().c_str())
                             : format("needs a display: cannot create the host window: %s", errorText(code).c_str());
    return false;
  }
  // The object pointer is stored before the procedure is swapped, so windowProc finds it on the
  // first message it handles.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PreviewWindow::windowProc));
  HMENU menu = GetSystemMenu(window_, FALSE);
  if (menu != nullptr) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kPreviewSettingsCommand, L"Plug-in settings...\tS");
  }
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  return true;
}

void PreviewWindow::destroy() {
  if (window_ != nullptr) {
    // Clearing the pointer first sends any message raised during destruction to DefWindowProcW
    // instead of this object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  window_ = nullptr;
}

void PreviewWindow::showFrame(const uint8_t* frame) {
  // rgb_ is converted outside the lock because only the frame thread touches it; only the copy
  // into bgrx_ is locked against painting.
  frameToRgb(geometry_, frame, rgb_.data());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t pixels = rgb_.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
      bgrx_[4 * i] = rgb_[3 * i + 2];
      bgrx_[4 * i + 1] = rgb_[3 * i + 1];
      bgrx_[4 * i + 2] = rgb_[3 * i];
    }
    haveFrame_ = true;
  }
  // One repaint request at a time: a slow window never piles up messages.
  if (!repaintPosted_.exchange(true)) PostMessageW(window_, kFrameReady, 0, 0);
}

bool PreviewWindow::runMessageLoop(HANDLE frameThread, DWORD graceMs) {
  bool cancelled = false;
  DWORD deadline = 0;
  for (;;) {
    DWORD timeout = INFINITE;
    if (closeRequested_) {
      if (!cancelled) {
        cancelled = true;
        // The deadline and the cancel attempt are set once, on the first pass after the close.
        // CancelSynchronousIo is looked up at run time and skipped if absent.
        deadline = GetTickCount() + graceMs;
        // A frame thread waiting for input would otherwise wait on.
        using CancelFn = BOOL(WINAPI*)(HANDLE);
        auto cancel = reinterpret_cast<CancelFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CancelSynchronousIo")));
        if (cancel != nullptr) cancel(frameThread);
      }
      DWORD now = GetTickCount();
      // The signed difference turns a passed deadline into 0. For example, a deadline of 1000 with
      // now at 1200 gives -200, so the timeout is 0.
      timeout = static_cast<int32_t>(deadline - now) > 0 ? deadline - now : 0;
    }
    // Returns true when the frame thread ends. A timeout, and so false, can happen only after a
    // close, since the wait is otherwise INFINITE.
    DWORD woke = MsgWaitForMultipleObjectsEx(1, &frameThread, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0) return true;
    if (woke == WAIT_TIMEOUT) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) dispatch(message);
  }
}

void PreviewWindow::dispatch(MSG& message) {
  // Keyboard navigation in the plug-in's modeless dialog (Tab, Space, Esc).
  HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (root != nullptr && root != window_) {
    wchar_t className[16] = {};
    GetClassNameW(root, className, 16);
    // "#32770" is the standard dialog class. The plug-in's modeless dialog gets its keyboard
    // handling through IsDialogMessageW, inside a PluginCall scope because plug-in code may run
    // there.
    if (lstrcmpW(className, L"#32770") == 0) {
      PluginCall call("the settings window");
      if (IsDialogMessageW(root, &message)) return;
    }
  }
  TranslateMessage(&message);
  PluginCall call("the settings window");
  DispatchMessageW(&message);
}

LRESULT CALLBACK PreviewWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<PreviewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Covers messages before create() stores the pointer and after destroy() clears it.
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->handleMessage(message, wParam, lParam);
}

LRESULT PreviewWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kFrameReady:
      // The flag is cleared before invalidating, so a frame arriving during the paint can post
      // again.
      repaintPosted_ = false;
      InvalidateRect(window_, nullptr, FALSE);
      return 0;
    case WM_CLOSE:
      // The frames stop first; the window goes after Done.
      closeRequested_ = true;
      return 0;
    case WM_KEYDOWN:
      if (wParam != kPreviewSettingsKey) break;
      onSettingsRequested();
      return 0;
    case WM_LBUTTONDBLCLK:
      onSettingsRequested();
      return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of a WM_SYSCOMMAND wParam, so they are masked off before
      // comparing.
      if ((wParam & 0xFFF0) != kPreviewSettingsCommand) break;
      onSettingsRequested();
      return 0;
    case WM_ERASEBKGND:
      // Skips erasing the background; the paint covers the whole client area, which avoids
      // flicker.
      return 1;
    case WM_PAINT:
      onPaint();
      return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void PreviewWindow::onSettingsRequested() {
  if (settingsAction_ && !closeRequested_) settingsAction_();
}

void PreviewWindow::onPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  RECT client;
  GetClientRect(window_, &client);
  // The lock is held through StretchDIBits, so showFrame waits instead of rewriting bgrx_
  // mid-paint.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!haveFrame_) {
    FillRect(dc, &client, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  } else {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = geometry_.width;
    info.bmiHeader.biHeight = -geometry_.height;  // top-down, as the frames are
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // HALFTONE averages pixels when the frame is shrunk to fit.
    SetStretchBltMode(dc, HALFTONE);
    StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, geometry_.width, geometry_.height, bgrx_.data(),
                  &info, DIB_RGB_COLORS, SRCCOPY);
  }
  EndPaint(window_, &paint);
}

}  // namespace qvf::host
