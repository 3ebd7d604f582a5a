// The host's own window for --settings: it owns the plug-in's settings
// window and shows the processed frames as they come.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/frame_geometry.h"

namespace qvf::host {

class PreviewWindow {
 public:
  PreviewWindow() = default;
  ~PreviewWindow();
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  // Creates and shows the window; false with a reason if that fails.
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

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void dispatch(MSG& message);
  void onPaint();

  HWND window_ = nullptr;
  FrameGeometry geometry_;
  std::mutex mutex_;
  std::vector<uint8_t> bgrx_;  // latest frame, 32-bit top-down bitmap
  std::vector<uint8_t> rgb_;   // conversion scratch (frame thread)
  bool haveFrame_ = false;
  std::atomic<bool> repaintPosted_{false};
  std::atomic<bool> closeRequested_{false};
};

}  // namespace qvf::host
