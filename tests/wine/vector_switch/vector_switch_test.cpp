// The vector-set switch through the real DLL: QVF_DISABLE_AVX512, _AVX2,
// _SSSE3 and _SSE2 set in the process environment before the DLL loads make
// it choose the widest kernels left, which it names in the debug output
// ("QVF_Inverse: kernels avx2"); every choice gives the reference's bytes.
//
// The test reads the debug output as a debug-output viewer does, through the
// shared buffer and the two events of the system's debug-output channel, in
// this process: no debugger, no timing, no change to the host calls.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "transforms/frame_transforms.h"
#include "wine/common/host_folder.h"
#include "wine/common/plugin_loader.h"

namespace qvf::test {
namespace {

using transforms::Variant;

// The receiving side of OutputDebugString, as a debug-output viewer has it:
// while these objects exist, every OutputDebugString (of any process in the
// session) waits for the buffer to be free, writes its process id and text
// there and signals that data is ready. A thread of its own empties the
// buffer at once, so no other process's output waits on this test, and
// keeps the texts of this process. Only one such reader may run at a time:
// the test programs take a named mutex for that (see VectorSwitch).
class DebugOutputReader {
 public:
  DebugOutputReader() {
    mutex_ = CreateMutexW(nullptr, FALSE, L"DBWinMutex");
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferBytes, L"DBWIN_BUFFER");
    if (mapping_ != nullptr) view_ = static_cast<char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, kBufferBytes));
    bufferReady_ = CreateEventW(nullptr, FALSE, TRUE, L"DBWIN_BUFFER_READY");
    dataReady_ = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    InitializeCriticalSection(&lock_);
    if (mutex_ && view_ && bufferReady_ && dataReady_ && stop_) thread_ = CreateThread(nullptr, 0, &run, this, 0, nullptr);
  }
  ~DebugOutputReader() {
    if (thread_ != nullptr) {
      SetEvent(stop_);
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
    }
    if (view_ != nullptr) UnmapViewOfFile(view_);
    for (HANDLE h : {mapping_, bufferReady_, dataReady_, mutex_, stop_})
      if (h != nullptr) CloseHandle(h);
    DeleteCriticalSection(&lock_);
  }
  DebugOutputReader(const DebugOutputReader&) = delete;
  DebugOutputReader& operator=(const DebugOutputReader&) = delete;

  bool ready() const { return thread_ != nullptr; }

  // The texts of this process written since the last call, in order. A
  // writer returns only after it signalled its text, which the thread then
  // reads at once; the short wait covers the thread's turn to run.
  std::vector<std::string> take() {
    Sleep(200);
    EnterCriticalSection(&lock_);
    std::vector<std::string> texts;
    texts.swap(texts_);
    LeaveCriticalSection(&lock_);
    return texts;
  }

 private:
  static DWORD WINAPI run(void* self) {
    auto* reader = static_cast<DebugOutputReader*>(self);
    const HANDLE waits[] = {reader->stop_, reader->dataReady_};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      const char* view = reader->view_;
      const DWORD pid = *reinterpret_cast<const DWORD*>(view);
      if (pid == GetCurrentProcessId()) {
        std::string text(view + sizeof(DWORD), strnlen(view + sizeof(DWORD), kBufferBytes - sizeof(DWORD)));
        EnterCriticalSection(&reader->lock_);
        reader->texts_.push_back(std::move(text));
        LeaveCriticalSection(&reader->lock_);
      }
      SetEvent(reader->bufferReady_);
    }
    return 0;
  }

  static constexpr DWORD kBufferBytes = 4096;
  HANDLE mutex_ = nullptr, mapping_ = nullptr, bufferReady_ = nullptr, dataReady_ = nullptr, stop_ = nullptr;
  HANDLE thread_ = nullptr;
  char* view_ = nullptr;
  CRITICAL_SECTION lock_;
  std::vector<std::string> texts_;
};

// The reader of the running test (see VectorSwitch).
DebugOutputReader* gReader = nullptr;

DebugOutputReader& debugOutput() { return *gReader; }

const wchar_t* const kSwitchNames[] = {L"QVF_DISABLE_AVX512", L"QVF_DISABLE_AVX2", L"QVF_DISABLE_SSSE3",
                                       L"QVF_DISABLE_SSE2"};

// Sets the four variables of the process environment as given (nullptr:
// removed), through the system only: the C runtime's copy stays as it was.
void setSwitches(const wchar_t* avx512, const wchar_t* avx2, const wchar_t* ssse3, const wchar_t* sse2) {
  const wchar_t* values[] = {avx512, avx2, ssse3, sse2};
  for (size_t i = 0; i < 4; ++i) SetEnvironmentVariableW(kSwitchNames[i], values[i]);
}

int32_t QVF_CDECL everyChannelExists(int64_t) { return 1; }

// The widest variant this CPU runs that is not above `limit`.
Variant widestUpTo(Variant limit) {
  Variant best = Variant::Reference;
  for (Variant v : {Variant::Sse2, Variant::Ssse3, Variant::Avx2, Variant::Avx512})
    if (v <= limit && transforms::variantSupported(v)) best = v;
  return best;
}

uint32_t nextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 24;
}

// Loads the DLL under the current environment, runs frames of both formats
// with all three switches on through Process and compares them with the
// reference; returns the debug-output texts of the load.
std::vector<std::string> loadAndCheckFrames() {
  clearPluginsFolder();
  EXPECT_TRUE(writeSettingsFile(commonSettingsText(1, 1, 1)));
  debugOutput().take();
  LoadedPlugin plugin;
  EXPECT_TRUE(plugin.loaded()) << pluginDllPath();
  if (!plugin.loaded()) return {};
  std::vector<std::string> texts = debugOutput().take();
  const PluginDescriptor* descriptor = plugin.descriptor();
  InitInfo info{0x12345678u, &everyChannelExists};
  descriptor->init(&info);
  ChannelRecord channel(7, "Seven");
  // Widths that leave every kind of rest after the widest units, heights on
  // both sides of the flip's line shift, and a full SD frame.
  const int32_t sizes[][2] = {{2, 1}, {37, 3}, {97, 289}, {161, 290}, {720, 576}};
  uint32_t seed = 99;
  for (int32_t format : {kPixelFormatYuy2, kPixelFormatRgb24}) {
    for (const auto& size : sizes) {
      const size_t bytes = static_cast<size_t>(size[0]) * size[1] * (format == kPixelFormatRgb24 ? 3 : 2);
      std::vector<uint8_t> frame(bytes), expected;
      for (uint8_t& b : frame) b = static_cast<uint8_t>(nextRandom(seed));
      expected = frame;
      transforms::ref::processFrame(expected.data(), size[0], size[1], format, 1, 1, 1);
      FormatInfo formatInfo = makeFormat(size[0], size[1], format);
      EXPECT_EQ(descriptor->setFormat(&formatInfo), 1);
      FrameInfo frameInfo = makeFrame(frame.data(), &channel);
      EXPECT_EQ(descriptor->process(&frameInfo), 1);
      EXPECT_TRUE(frame == expected) << "format " << format << ", " << size[0] << "x" << size[1];
    }
  }
  descriptor->done(nullptr);
  plugin.unload();
  return texts;
}

std::string kernelsLine(Variant v) { return std::string("QVF_Inverse: kernels ") + transforms::variantName(v) + "\n"; }

// One reader of the debug output at a time across the test programs that
// ctest runs in parallel: another would take this process's texts.
class VectorSwitch : public testing::Test {
 protected:
  void SetUp() override {
    exclusive_ = CreateMutexW(nullptr, FALSE, L"QvfVectorSwitchTestReader");
    ASSERT_NE(exclusive_, nullptr);
    ASSERT_NE(WaitForSingleObject(exclusive_, 600000), WAIT_TIMEOUT);
    reader_ = std::make_unique<DebugOutputReader>();
    gReader = reader_.get();
    ASSERT_TRUE(reader_->ready());
  }
  void TearDown() override {
    setSwitches(nullptr, nullptr, nullptr, nullptr);
    gReader = nullptr;
    reader_.reset();
    if (exclusive_ != nullptr) {
      ReleaseMutex(exclusive_);
      CloseHandle(exclusive_);
    }
  }

 private:
  HANDLE exclusive_ = nullptr;
  std::unique_ptr<DebugOutputReader> reader_;
};

// Each variable disables its set and every wider one; the DLL names the
// kernels it chose once per load, and they give the reference's bytes.
TEST_F(VectorSwitch, EachSettingChoosesTheWidestKernelsLeft) {
  struct Case {
    const wchar_t *avx512, *avx2, *ssse3, *sse2;
    Variant limit;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, Variant::Avx512},
      {L"1", nullptr, nullptr, nullptr, Variant::Avx2},
      {nullptr, L"1", nullptr, nullptr, Variant::Ssse3},
      {L"1", L"1", nullptr, nullptr, Variant::Ssse3},
      {nullptr, nullptr, L"1", nullptr, Variant::Sse2},
      {nullptr, L"1", L"1", nullptr, Variant::Sse2},
      {nullptr, nullptr, nullptr, L"1", Variant::Reference},
      {L"1", L"1", L"1", L"1", Variant::Reference},
      {nullptr, nullptr, nullptr, nullptr, Variant::Avx512},  // and back, in the same process
  };
  for (const Case& c : cases) {
    setSwitches(c.avx512, c.avx2, c.ssse3, c.sse2);
    const Variant expected = widestUpTo(c.limit);
    SCOPED_TRACE(std::string("expected ") + transforms::variantName(expected));
    const std::vector<std::string> texts = loadAndCheckFrames();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], kernelsLine(expected));
  }
}

// Only the value 1 switches a set off: other values, and an empty one, leave
// the full choice.
TEST_F(VectorSwitch, ValuesOtherThanOneLeaveTheChoiceAlone) {
  const Variant widest = widestUpTo(Variant::Avx512);
  for (const wchar_t* value : {L"0", L"", L"yes", L"11", L" 1", L"true"}) {
    setSwitches(value, value, value, value);
    const std::vector<std::string> texts = loadAndCheckFrames();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], kernelsLine(widest));
  }
}

// The DLL reads the process environment itself: the variables set through
// the system alone, which the C runtime's copy of the environment does not
// see, still take effect.
TEST_F(VectorSwitch, ReadsTheProcessEnvironmentNotTheRuntimeCopy) {
  setSwitches(nullptr, L"1", nullptr, nullptr);
  ASSERT_EQ(std::getenv("QVF_DISABLE_AVX2"), nullptr) << "the runtime's copy follows the system's here";
  const std::vector<std::string> texts = loadAndCheckFrames();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], kernelsLine(widestUpTo(Variant::Ssse3)));
}

}  // namespace
}  // namespace qvf::test
