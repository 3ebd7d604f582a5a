// Takes pictures of the settings window and the about box as the real DLL
// shows them: settings_window.bmp (a channel name with an "&"),
// settings_window_long_name.bmp (a name too long for the label, which ends in
// "...") and about_box.bmp in the folder given as the first argument. Used by take_screenshots.sh; needs an X display and the
// Russian locale under wine.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "wine/common/host_folder.h"
#include "wine/ui/gui_host.h"

namespace qvf::test {
namespace {

// The window's rectangle copied from the screen (PrintWindow draws nothing
// under wine) and written as a 24-bit bottom-up BMP file.
bool captureWindow(HWND window, const std::string& path) {
  RECT r{};
  if (!GetWindowRect(window, &r)) return false;
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  bool ok = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != FALSE;
  GdiFlush();
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  const DWORD pixelBytes = stride * static_cast<DWORD>(height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file.bfSize = file.bfOffBits + pixelBytes;
  info.bmiHeader.biSizeImage = pixelBytes;
  if (ok) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ok = out != nullptr;
    if (ok) {
      ok = std::fwrite(&file, sizeof(file), 1, out) == 1 && std::fwrite(&info.bmiHeader, sizeof(BITMAPINFOHEADER), 1, out) == 1 &&
           std::fwrite(bits, 1, pixelBytes, out) == pixelBytes;
      ok = std::fclose(out) == 0 && ok;
    }
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

struct AboutShot {
  HWND settings;
  std::string path;
  bool taken = false;
  bool closed = false;
  DWORD start = GetTickCount();
};
AboutShot* gShot = nullptr;

// Runs inside the about box's modal loop: waits until the box is painted,
// takes its picture and closes it with Esc.
void CALLBACK aboutTimer(HWND, UINT, UINT_PTR, DWORD) {
  AboutShot& shot = *gShot;
  HWND box = aboutBox(shot.settings);
  if (box == nullptr || shot.closed) return;
  if (GetTickCount() - shot.start < 400) return;
  RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  shot.taken = captureWindow(box, shot.path);
  PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
  shot.closed = true;
}

// The settings window's picture once the messages of the last change are
// handled and it is redrawn whole.
bool settledPicture(MessageLoop& loop, HWND settings, const std::string& path) {
  loop.runFor(300);
  RedrawWindow(settings, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  loop.runFor(200);
  if (captureWindow(settings, path)) return true;
  std::fprintf(stderr, "picture %s failed\n", path.c_str());
  return false;
}

int run(const std::string& folder) {
  // Wine draws the captions itself when no window manager handles them.
  doNotWaitForAWindowManager();
  if (GetACP() != 1251) {
    std::fprintf(stderr, "ANSI code page %u, not 1251: run under LANG=ru_RU.UTF-8\n", GetACP());
    return 1;
  }

  clearPluginsFolder();  // defaults: Common mode on, every switch off
  HostWindow host(RECT{150, 120, 750, 560});
  MessageLoop loop(true);
  PluginSession plugin;
  if (!plugin.ready()) {
    std::fprintf(stderr, "cannot load %s\n", pluginDllPath().c_str());
    return 1;
  }
  // "Рок & Ролл" with mirroring and inversion on.
  plugin.frame(101, cp1251(L"\u0420\u043e\u043a & \u0420\u043e\u043b\u043b"));
  plugin.showSettings(host.handle());
  HWND settings = settingsWindow();
  if (settings == nullptr) {
    std::fprintf(stderr, "no settings window\n");
    return 1;
  }
  loop.runFor(200);
  SendMessageW(GetDlgItem(settings, kHMirrorBox), BM_CLICK, 0, 0);
  SendMessageW(GetDlgItem(settings, kInvColorBox), BM_CLICK, 0, 0);
  SetFocus(GetDlgItem(settings, kOkButton));
  if (!settledPicture(loop, settings, folder + "\\settings_window.bmp")) return 1;

  // Channel 102, "Первый канал: Международная версия HD"; in Common mode it
  // shows the same switches.
  plugin.frame(102, cp1251(L"\u041f\u0435\u0440\u0432\u044b\u0439 \u043a\u0430\u043d\u0430\u043b: "
                           L"\u041c\u0435\u0436\u0434\u0443\u043d\u0430\u0440\u043e\u0434\u043d\u0430\u044f "
                           L"\u0432\u0435\u0440\u0441\u0438\u044f HD"));
  if (!settledPicture(loop, settings, folder + "\\settings_window_long_name.bmp")) return 1;

  AboutShot shot{settings, folder + "\\about_box.bmp"};
  gShot = &shot;
  UINT_PTR timer = SetTimer(nullptr, 0, 100, aboutTimer);
  PostMessageW(GetDlgItem(settings, kAboutButton), BM_CLICK, 0, 0);
  loop.runUntil([&] { return shot.closed && aboutBox(settings) == nullptr; }, 10000);
  KillTimer(nullptr, timer);
  gShot = nullptr;
  if (!shot.taken) {
    std::fprintf(stderr, "about box picture failed\n");
    return 1;
  }
  SendMessageW(GetDlgItem(settings, kOkButton), BM_CLICK, 0, 0);
  return 0;
}

}  // namespace
}  // namespace qvf::test

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_screenshot FOLDER\n");
    return 2;
  }
  return qvf::test::run(argv[1]);
}
