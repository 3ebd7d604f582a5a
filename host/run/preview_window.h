// The host's own window for --settings: it owns the plug-in's settings
// window and shows the processed frames as they come. The S key, a double
// click and an item of its window menu ask for the settings window again.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/common/frame_format.h"

namespace qvf::host {

// The settings item of the preview window's window menu (a WM_SYSCOMMAND
// below 0xF000 with the low four bits clear) and the key that does the same.
inline constexpr UINT kPreviewSettingsCommand = 0x0010;
inline constexpr WPARAM kPreviewSettingsKey = 'S';

class PreviewWindow {
 public:
  PreviewWindow() = default;
  ~PreviewWindow();
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  // Creates and shows the window; false with a reason ("needs a display...")
  // if that fails.
  bool create(const FrameGeometry& geometry, const std::string& title, std::string* error);
  void destroy();
  HWND handle() const { return window_; }

  // Any thread: hands over a processed frame for display.
  void showFrame(const uint8_t* frame);
  // Pumps messages on the creating thread until the frame thread ends.
  // Closing the window asks the frames to stop (closeRequested()) and
  // cancels a read the frame thread is blocked in; false when the thread
  // still has not ended `graceMs` milliseconds after that.
  bool runMessageLoop(HANDLE frameThread, DWORD graceMs);
  bool closeRequested() const { return closeRequested_.load(); }
  // What the S key, a double click and the window menu's settings item do
  // (on the window's thread).
  void onSettingsRequested(std::function<void()> action) { settingsAction_ = std::move(action); }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void dispatch(MSG& message);
  void onPaint();
  void onSettingsRequested();

  HWND window_ = nullptr;
  FrameGeometry geometry_;
  std::mutex mutex_;
  std::vector<uint8_t> bgrx_;  // latest frame, 32-bit top-down bitmap
  std::vector<uint8_t> rgb_;   // conversion scratch (frame thread)
  bool haveFrame_ = false;
  std::atomic<bool> repaintPosted_{false};
  std::atomic<bool> closeRequested_{false};
  std::function<void()> settingsAction_;
};

}  // namespace qvf::host
