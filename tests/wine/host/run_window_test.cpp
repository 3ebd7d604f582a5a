// qvf-host run --settings: the host's preview window, the plug-in's settings
// window on it, and the frames on a second thread.
#include "host_fixture.h"

#include <atomic>
#include <thread>

#include "host/run/preview_window.h"

namespace qvf::test {
namespace {

// --settings: ShowSettings gets the host's own window; frames come on a
// second thread while the first runs the windows; Done comes back on the first.
TEST_F(HostTest, SettingsWindowRunsFramesOnASecondThread) {
  std::string log = path("calls.log");
  ProcessResult r = host({"run", QVF_FAKE_PLUGIN_PATH, "--format", "rgb24", "--size", "64x36", "--frames", "12",
                          "--fps", "200", "--settings"},
                         {}, {"QVF_FAKE_LOG=" + log});
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  std::vector<std::string> calls = splitLines(readFile(log));
  ASSERT_EQ(calls.size(), 5u) << readFile(log);
  auto threadOf = [](const std::string& line) { return line.substr(line.rfind("thread=") + 7, line.find(' ', line.rfind("thread=")) - line.rfind("thread=") - 7); };
  std::string mainThread = threadOf(calls[0]);
  EXPECT_EQ(calls[1], "SetFormat 64x36 format=1");
  EXPECT_THAT(calls[2], StartsWith("ShowSettings window=1 sameProcess=1 windowThread=" + mainThread + " thread=" + mainThread));
  EXPECT_THAT(calls[3], StartsWith("Process frame=0 id=1 "));
  EXPECT_NE(threadOf(calls[3]), mainThread);
  EXPECT_EQ(calls[4], "Done frames=12 thread=" + mainThread);
}

// Closing the host's window stops the frames; Done still comes, on the
// window's thread, and the run counts as done.
TEST_F(HostTest, ClosingTheHostWindowEndsTheRunWithDone) {
  std::string log = path("calls.log");
  ProcessResult r = host({"run", QVF_FAKE_PLUGIN_PATH, "--format", "rgb24", "--size", "64x36", "--fps", "100", "--settings"},
                         {}, {"QVF_FAKE_LOG=" + log, "QVF_FAKE_CLOSE_HOST=frame5"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  std::vector<std::string> calls = splitLines(readFile(log));
  ASSERT_FALSE(calls.empty());
  EXPECT_THAT(calls.back(), StartsWith("Done frames="));
  std::string mainThread = calls[0].substr(calls[0].rfind("thread=") + 7);
  EXPECT_THAT(calls.back(), EndsWith("thread=" + mainThread));
  EXPECT_THAT(r.err, Not(HasSubstr("the clip ended")));
}

// A clip that ends closes the windows, and the host says why.
TEST_F(HostTest, SettingsWindowSaysWhenTheClipEnded) {
  ASSERT_TRUE(writeFile(path("in.raw"), randomBytes(64 * 36 * 3 * 4, 9)));
  std::string log = path("calls.log");
  ProcessResult r = host({"run", QVF_FAKE_PLUGIN_PATH, "--format", "rgb24", "--size", "64x36", "--in", path("in.raw"),
                          "--fps", "100", "--settings"},
                         {}, {"QVF_FAKE_LOG=" + log});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_THAT(splitLines(r.err), ElementsAre("qvf-host: the clip ended after 4 frames; the windows closed with it"));
  EXPECT_THAT(splitLines(readFile(log)).back(), StartsWith("Done frames=4 "));
}

// Even while the frame thread waits for input that never comes.
TEST_F(HostTest, ClosingTheHostWindowWhileWaitingForInputDoesNotHang) {
  std::string log = path("calls.log");
  ProcessResult r = host({"run", QVF_FAKE_PLUGIN_PATH, "--format", "yuy2", "--size", "16x4", "--in", "-", "--settings"},
                         {}, {"QVF_FAKE_LOG=" + log, "QVF_FAKE_CLOSE_HOST=show"}, true);
  EXPECT_FALSE(r.hung);
  // Either the read was cancelled (a clean end) or the host gave up waiting.
  if (r.exitCode != 0) {
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_THAT(splitLines(r.err), ElementsAre(HasSubstr("the input did not end when the window was closed")));
  }
  std::vector<std::string> calls = splitLines(readFile(log));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().rfind("Done frames=0", 0), 0u) << calls.back();
}

// The plug-in's dialog: a visible dialog window of the given process that
// has an owner.
struct DialogSearch {
  DWORD process;
  HWND dialog;
};

BOOL CALLBACK findOwnedDialog(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<DialogSearch*>(parameter);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (process == search->process && lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(window) &&
      GetWindow(window, GW_OWNER) != nullptr) {
    search->dialog = window;
    return FALSE;
  }
  return TRUE;
}

// The real settings window on the host's window: a click on its mirror box
// while frames flow mirrors every frame from then on, and Done keeps it.
TEST_F(HostTest, SettingsWindowChangesFramesLive) {
  writeSettings(commonSettings(""));
  const int32_t width = 32, height = 8;
  const size_t frameBytes = static_cast<size_t>(width) * height * 3;
  const int frames = 150;
  std::string input = randomBytes(frameBytes * frames, 21);
  ASSERT_TRUE(writeFile(path("in.raw"), input));

  std::atomic<DWORD> childId{0};
  ProcessResult r;
  std::thread run([&] {
    r = runProcess(hostExe(), {"run", pluginDll(), "--format", "rgb24", "--size", "32x8", "--in", path("in.raw"), "--out",
                               path("out.raw"), "--settings", "--fps", "40"},
                   {}, narrow(folder_), {}, 120000, false, &childId);
  });
  DialogSearch search{0, nullptr};
  for (int i = 0; i < 300 && search.dialog == nullptr; ++i) {
    Sleep(50);
    search.process = childId.load();
    if (search.process == 0) continue;
    EnumWindows(findOwnedDialog, reinterpret_cast<LPARAM>(&search));
  }
  EXPECT_NE(search.dialog, nullptr) << "the settings window did not appear";
  if (search.dialog != nullptr) {
    wchar_t ownerClass[32] = {};
    GetClassNameW(GetWindow(search.dialog, GW_OWNER), ownerClass, 32);
    EXPECT_STREQ(ownerClass, L"QvfHostPreview");
    Sleep(700);
    SendMessageW(GetDlgItem(search.dialog, 5070 /* IDC_HMIRROR */), BM_CLICK, 0, 0);
  }
  run.join();
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  std::string output = readFile(path("out.raw"));
  ASSERT_EQ(output.size(), input.size());
  // Frames before the click unchanged, every frame after it mirrored.
  int firstMirrored = frames;
  for (int i = 0; i < frames; ++i) {
    std::string in = input.substr(i * frameBytes, frameBytes);
    std::string out = output.substr(i * frameBytes, frameBytes);
    if (firstMirrored == frames && out != in) firstMirrored = i;
    EXPECT_EQ(out, i < firstMirrored ? in : expectedFrames(in, width, height, 1, "h", frameBytes)) << "frame " << i;
  }
  EXPECT_GT(firstMirrored, 0);
  EXPECT_LT(firstMirrored, frames);
  EXPECT_THAT(readFile(settingsPath()), HasSubstr("[COMMON]\r\nHMirror=1\r\n"));
}

HWND waitForSettingsWindow(DWORD process) {
  DialogSearch search{process, nullptr};
  for (int i = 0; i < 300 && search.dialog == nullptr; ++i) {
    EnumWindows(findOwnedDialog, reinterpret_cast<LPARAM>(&search));
    if (search.dialog == nullptr) Sleep(50);
  }
  return search.dialog;
}

// Once closed, the settings window comes back from the host's window: by the
// S key, by a double click and by the window menu's item.
TEST_F(HostTest, SettingsWindowReopensFromTheHostWindow) {
  writeSettings(commonSettings(""));
  std::atomic<DWORD> childId{0};
  ProcessResult r;
  std::thread run([&] {
    r = runProcess(hostExe(), {"run", pluginDll(), "--format", "rgb24", "--size", "64x36", "--settings"}, {},
                   narrow(folder_), {}, 120000, false, &childId);
  });
  for (int i = 0; i < 200 && childId.load() == 0; ++i) Sleep(50);
  // No assertion may leave before the run is joined: a failure ends the
  // host through its window (or, without one, by the time limit).
  HWND dialog = waitForSettingsWindow(childId.load());
  EXPECT_NE(dialog, nullptr) << "the settings window did not appear";
  HWND preview = dialog != nullptr ? GetWindow(dialog, GW_OWNER) : nullptr;
  struct Way {
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } ways[] = {
      {"S key", WM_KEYDOWN, host::kPreviewSettingsKey, 1},
      {"double click", WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10)},
      {"window menu", WM_SYSCOMMAND, host::kPreviewSettingsCommand, 0},
  };
  for (const Way& way : ways) {
    if (dialog == nullptr) break;
    // The close box.
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    for (int i = 0; i < 100 && IsWindow(dialog) && IsWindowVisible(dialog); ++i) Sleep(50);
    EXPECT_FALSE(IsWindow(dialog) && IsWindowVisible(dialog)) << way.what << ": the settings window did not close";
    PostMessageW(preview, way.message, way.wParam, way.lParam);
    dialog = waitForSettingsWindow(childId.load());
    EXPECT_NE(dialog, nullptr) << way.what << ": the settings window did not come back";
    if (dialog != nullptr) {
      EXPECT_EQ(GetWindow(dialog, GW_OWNER), preview) << way.what;
    }
  }
  if (preview != nullptr) PostMessageW(preview, WM_CLOSE, 0, 0);
  run.join();
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_FALSE(r.hung);
}

}  // namespace
}  // namespace qvf::test
