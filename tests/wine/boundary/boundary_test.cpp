// The host boundary of the real DLL, loaded with LoadLibraryA as the host
// loads it: exports, descriptor, entry-point results, frames that must pass
// untouched, calls on a misaligned stack with the FPU state checked, and frames
// that sit against inaccessible pages.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "harness/guarded_frame.h"
#include "harness/misaligned_call.h"
#include "transforms/frame_transforms.h"
#include "wine/common/host_folder.h"
#include "wine/common/plugin_loader.h"

namespace qvf::test {
namespace {

using harness::GuardedFrame;
using harness::GuardSide;
using harness::MisalignedCall;
using harness::qvfCallMisaligned;
using harness::qvfReportEntryStack;
using harness::qvfSpoilControlWord;
using harness::qvfSpoilMxcsr;
using harness::qvfSpoilTagWord;

// "Инверсия изображения и цвета" in code page 1251, with its NUL.
constexpr unsigned char kCp1251Name[] = {0xC8, 0xED, 0xE2, 0xE5, 0xF0, 0xF1, 0xE8, 0xFF, 0x20, 0xE8,
                                         0xE7, 0xEE, 0xE1, 0xF0, 0xE0, 0xE6, 0xE5, 0xED, 0xE8, 0xFF,
                                         0x20, 0xE8, 0x20, 0xF6, 0xE2, 0xE5, 0xF2, 0xE0, 0x00};

int32_t QVF_CDECL knowEveryChannel(int64_t /*channelId*/) { return 1; }

size_t bytesPerPixel(int32_t pixelFormat) { return pixelFormat == kPixelFormatRgb24 ? 3 : 2; }

size_t frameBytes(int32_t width, int32_t height, int32_t pixelFormat) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel(pixelFormat);
}

using harness::fillPattern;

// One plug-in load from Init to Done, with the settings file of this host
// written beforehand (empty text: no file at all).
class PluginRun {
 public:
  explicit PluginRun(const std::string& settingsText = std::string()) {
    clearPluginsFolder();
    if (!settingsText.empty()) writeSettingsFile(settingsText);
    if (!plugin_.loaded()) return;
    descriptor_ = plugin_.descriptor();
    InitInfo info{0x12345678u, &knowEveryChannel};
    descriptor_->init(&info);
  }
  ~PluginRun() {
    if (descriptor_ != nullptr) descriptor_->done(nullptr);
  }
  PluginRun(const PluginRun&) = delete;
  PluginRun& operator=(const PluginRun&) = delete;

  bool ready() const { return descriptor_ != nullptr; }
  const PluginDescriptor& entry() const { return *descriptor_; }

  int32_t setFormat(int32_t width, int32_t height, int32_t pixelFormat) {
    FormatInfo format = makeFormat(width, height, pixelFormat);
    return descriptor_->setFormat(&format);
  }
  int32_t process(uint8_t* pixels) {
    FrameInfo frame = makeFrame(pixels, &channel_);
    return descriptor_->process(&frame);
  }

 private:
  LoadedPlugin plugin_;
  const PluginDescriptor* descriptor_ = nullptr;
  ChannelRecord channel_{501, "First"};
};

struct Geometry {
  int32_t width;
  int32_t height;
};

// Sizes around the operations' minimums, the 8-byte units, odd heights and
// the 288-line limit of the flip.
const Geometry kGeometries[] = {{1, 1},    {2, 1},    {3, 2},    {7, 3},     {8, 1},   {8, 2},
                                {10, 5},   {13, 7},   {16, 289}, {18, 288},  {33, 290}, {64, 3},
                                {100, 9},  {720, 576}};

const int32_t kFormats[] = {kPixelFormatYuy2, kPixelFormatRgb24};

// Runs every geometry of both formats through Process in guarded buffers on
// both sides and compares with the reference transforms for the switches in
// force.
void expectGuardedFramesMatchReference(PluginRun& run, uint32_t hMirror, uint32_t vMirror, uint32_t invColor) {
  for (int32_t format : kFormats) {
    for (const Geometry& g : kGeometries) {
      for (GuardSide side : {GuardSide::AfterEnd, GuardSide::BeforeStart}) {
        SCOPED_TRACE("format " + std::to_string(format) + ", " + std::to_string(g.width) + "x" +
                     std::to_string(g.height) + (side == GuardSide::AfterEnd ? ", guard after" : ", guard before"));
        size_t size = frameBytes(g.width, g.height, format);
        GuardedFrame frame(size, side);
        ASSERT_NE(frame.data(), nullptr);
        fillPattern(frame.data(), size, static_cast<uint32_t>(g.width * 31 + g.height + format));
        std::vector<uint8_t> expected(frame.data(), frame.data() + size);
        transforms::ref::processFrame(expected.data(), g.width, g.height, format, hMirror, vMirror, invColor);

        ASSERT_EQ(run.setFormat(g.width, g.height, format), 1);
        ASSERT_EQ(run.process(frame.data()), 1);
        ASSERT_EQ(0, std::memcmp(frame.data(), expected.data(), size));
      }
    }
  }
}

TEST(Exports, VersionIsThreeAndDescriptorAddressIsStable) {
  LoadedPlugin plugin;
  ASSERT_TRUE(plugin.loaded()) << pluginDllPath();
  EXPECT_EQ(plugin.version(), 3);
  const PluginDescriptor* first = plugin.descriptor();
  ASSERT_NE(first, nullptr);
  // Before Init, between the calls of a run, and after Done.
  EXPECT_EQ(plugin.descriptor(), first);
  EXPECT_EQ(plugin.version(), 3);
  InitInfo info{0, &knowEveryChannel};
  first->init(&info);
  EXPECT_EQ(plugin.descriptor(), first);
  FormatInfo format = makeFormat(4, 4, kPixelFormatYuy2);
  first->setFormat(&format);
  EXPECT_EQ(plugin.descriptor(), first);
  first->done(nullptr);
  EXPECT_EQ(plugin.descriptor(), first);
  EXPECT_EQ(plugin.version(), 3);
}

TEST(Exports, BothNameFieldsHoldOneAddressOfTheCp1251DisplayName) {
  LoadedPlugin plugin;
  ASSERT_TRUE(plugin.loaded());
  const PluginDescriptor* descriptor = plugin.descriptor();
  ASSERT_NE(descriptor->name, nullptr);
  EXPECT_EQ(descriptor->name, descriptor->name2);
  EXPECT_EQ(std::strlen(descriptor->name), 28u);
  EXPECT_EQ(0, std::memcmp(descriptor->name, kCp1251Name, sizeof(kCp1251Name)));
  for (auto entry : {reinterpret_cast<const void*>(descriptor->init), reinterpret_cast<const void*>(descriptor->setFormat),
                     reinterpret_cast<const void*>(descriptor->process), reinterpret_cast<const void*>(descriptor->reserved),
                     reinterpret_cast<const void*>(descriptor->showSettings),
                     reinterpret_cast<const void*>(descriptor->done)}) {
    EXPECT_NE(entry, nullptr);
  }
}

TEST(EntryPoints, SetFormatReturnsOneForAnyRecord) {
  PluginRun run;
  ASSERT_TRUE(run.ready());
  const FormatInfo records[] = {
      makeFormat(720, 576, kPixelFormatYuy2), makeFormat(1, 1, kPixelFormatRgb24), makeFormat(0, 0, 2),
      makeFormat(-5, -7, 99),                 makeFormat(INT_MAX, INT_MIN, -1), makeFormat(640, 480, INT_MIN),
  };
  for (FormatInfo record : records) {
    FormatInfo before = record;
    EXPECT_EQ(run.entry().setFormat(&record), 1);
    EXPECT_EQ(0, std::memcmp(&record, &before, sizeof(record))) << "the host's record was changed";
  }
}

TEST(EntryPoints, ProcessWithoutPixelsReturnsZeroAndTouchesNothing) {
  PluginRun run;
  ASSERT_TRUE(run.ready());
  ASSERT_EQ(run.setFormat(8, 2, kPixelFormatYuy2), 1);
  ChannelRecord channel(77, "Channel");
  FrameInfo frame = makeFrame(nullptr, &channel);
  std::memset(frame.hostData4, 0xA5, sizeof(frame.hostData4));
  FrameInfo frameBefore = frame;
  std::vector<uint8_t> channelBefore = channel.bytes;
  EXPECT_EQ(run.entry().process(&frame), 0);
  EXPECT_EQ(0, std::memcmp(&frame, &frameBefore, sizeof(frame)));
  EXPECT_EQ(channel.bytes, channelBefore);

  // Nor does it look at the channel record at all.
  FrameInfo noChannel = makeFrame(nullptr, nullptr);
  EXPECT_EQ(run.entry().process(&noChannel), 0);
}

// Pixel formats other than 0 and 1 leave every frame untouched and still
// return 1, also with every switch on.
TEST(EntryPoints, UnknownPixelFormatsLeaveFramesUntouched) {
  for (const std::string& settings : {std::string(), commonSettingsText(1, 1, 1)}) {
    PluginRun run(settings);
    ASSERT_TRUE(run.ready());
    for (int32_t format : {2, 3, -1, 255}) {
      std::vector<uint8_t> pixels(16 * 4 * 3);
      fillPattern(pixels.data(), pixels.size(), static_cast<uint32_t>(format));
      std::vector<uint8_t> before = pixels;
      ASSERT_EQ(run.setFormat(16, 4, format), 1);
      EXPECT_EQ(run.process(pixels.data()), 1) << "format " << format;
      EXPECT_EQ(pixels, before) << "format " << format;
    }
  }
}

TEST(EntryPoints, FramesPassUnchangedWithAllSwitchesOff) {
  // No settings file, and one that names every switch off explicitly.
  for (const std::string& settings : {std::string(), commonSettingsText(0, 0, 0)}) {
    PluginRun run(settings);
    ASSERT_TRUE(run.ready());
    for (int32_t format : kFormats) {
      for (const Geometry& g : kGeometries) {
        std::vector<uint8_t> pixels(frameBytes(g.width, g.height, format));
        fillPattern(pixels.data(), pixels.size(), static_cast<uint32_t>(g.width + g.height));
        std::vector<uint8_t> before = pixels;
        ASSERT_EQ(run.setFormat(g.width, g.height, format), 1);
        ASSERT_EQ(run.process(pixels.data()), 1);
        EXPECT_EQ(pixels, before) << "format " << format << ", " << g.width << "x" << g.height;
      }
    }
  }
}

TEST(GuardPages, FramesAgainstNoAccessPagesWithAllSwitchesOff) {
  PluginRun run;
  ASSERT_TRUE(run.ready());
  expectGuardedFramesMatchReference(run, 0, 0, 0);
}

TEST(GuardPages, FramesAgainstNoAccessPagesForEverySwitchCombination) {
  for (uint32_t combination = 0; combination < 8; ++combination) {
    uint32_t hMirror = combination & 1, vMirror = (combination >> 1) & 1, invColor = (combination >> 2) & 1;
    SCOPED_TRACE("switches " + std::to_string(hMirror) + std::to_string(vMirror) + std::to_string(invColor));
    PluginRun run(commonSettingsText(hMirror, vMirror, invColor));
    ASSERT_TRUE(run.ready());
    expectGuardedFramesMatchReference(run, hMirror, vMirror, invColor);
  }
}

// A hidden top-level window playing the host's main window.
class HostWindow {
 public:
  HostWindow() {
    // Under wine the first window of a process can fail while the desktop
    // process is still starting: try again for a few seconds.
    for (int attempt = 0; attempt < 50 && handle_ == nullptr; ++attempt) {
      if (attempt > 0) Sleep(100);
      handle_ = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 10, 10, 320, 240, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    }
  }
  ~HostWindow() {
    if (handle_ != nullptr) DestroyWindow(handle_);
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  HWND* handlePointer() { return &handle_; }
  HWND handle() const { return handle_; }

 private:
  HWND handle_ = nullptr;
};

using harness::FpuSetup;
using harness::kFpuSetups;

// Calls fn(argument) on a stack misaligned by misalignment bytes and checks
// that the call saw that stack and left the FPU state as it found it.
uint32_t callChecked(const void* fn, void* argument, uint32_t misalignment, const FpuSetup& fpu, const char* name) {
  MisalignedCall call = harness::misalignedCall(fn, argument, misalignment, fpu);
  qvfCallMisaligned(&call);
  SCOPED_TRACE(std::string(name) + ", stack 16n-" + std::to_string(misalignment) + ", " + fpu.what);
  EXPECT_EQ(call.stackAtCall % 16, (16 - misalignment) % 16);
  // The harness loaded what was asked; the tag word shows an empty x87 stack.
  EXPECT_EQ(call.controlWordBefore(), fpu.controlWord);
  EXPECT_EQ(call.mxcsrBefore, fpu.mxcsr);
  EXPECT_EQ(call.tagWordBefore(), 0xFFFF);
  EXPECT_EQ(call.controlWordAfter(), call.controlWordBefore());
  EXPECT_EQ(call.tagWordAfter(), call.tagWordBefore());
  EXPECT_EQ(call.mxcsrAfter, call.mxcsrBefore);
  EXPECT_EQ(call.ebxAfter, harness::kSentinelEbx);
  EXPECT_EQ(call.esiAfter, harness::kSentinelEsi);
  EXPECT_EQ(call.ediAfter, harness::kSentinelEdi);
  EXPECT_EQ(call.ebpAfter, harness::kSentinelEbp);
  EXPECT_EQ(call.espAfter, call.stackAtCall);
  EXPECT_EQ(call.eflagsAfter & harness::kDirectionFlag, 0u);
  return call.result;
}

template <class Fn>
const void* address(Fn fn) {
  return reinterpret_cast<const void*>(fn);
}

// The harness itself: the callee runs on the stack asked for, and each kind of
// change to the FPU state shows in the record, and only that one.
TEST(MisalignedStack, HarnessSeesTheStackAndEachFpuChange) {
  for (uint32_t misalignment : {0u, 4u, 8u, 12u}) {
    MisalignedCall call{};
    call.function = address(qvfReportEntryStack);
    call.misalignment = misalignment;
    call.controlWord = 0x037F;
    call.mxcsr = 0x1F80;
    qvfCallMisaligned(&call);
    EXPECT_EQ(call.result, call.stackAtCall - 4) << misalignment;
    EXPECT_EQ((call.result + 4) % 16, (16 - misalignment) % 16) << misalignment;
  }

  struct Spoiler {
    const char* what;
    void (*function)();
    bool controlWordChanges, tagWordChanges, mxcsrChanges;
  };
  const Spoiler spoilers[] = {
      {"control word", qvfSpoilControlWord, true, false, false},
      {"MXCSR", qvfSpoilMxcsr, false, false, true},
      {"x87 stack left loaded", qvfSpoilTagWord, false, true, false},
  };
  for (const Spoiler& spoiler : spoilers) {
    MisalignedCall call{};
    call.function = address(spoiler.function);
    call.misalignment = 8;
    call.controlWord = 0x027F;
    call.mxcsr = 0x1F80;
    qvfCallMisaligned(&call);
    EXPECT_EQ(call.controlWordAfter() != call.controlWordBefore(), spoiler.controlWordChanges) << spoiler.what;
    EXPECT_EQ(call.tagWordAfter() != call.tagWordBefore(), spoiler.tagWordChanges) << spoiler.what;
    EXPECT_EQ(call.mxcsrAfter != call.mxcsrBefore, spoiler.mxcsrChanges) << spoiler.what;
  }
}

// Every export and entry point, in the host's order, on stacks misaligned by
// 4, 8 and 12 bytes, with every switch on so the frame operations run.
TEST(MisalignedStack, EveryEntryPointKeepsTheFpuStateAndWorks) {
  HostWindow host;
  ASSERT_NE(host.handle(), nullptr) << "CreateWindowExA failed, error " << GetLastError();
  for (uint32_t misalignment : {4u, 8u, 12u}) {
    for (const FpuSetup& fpu : kFpuSetups) {
      clearPluginsFolder();
      ASSERT_TRUE(writeSettingsFile(commonSettingsText(1, 1, 1)));
      LoadedPlugin plugin;
      ASSERT_TRUE(plugin.loaded());
      FARPROC versionExport = GetProcAddress(plugin.module(), "Quorvane_Plugin_Version");
      FARPROC descriptorExport = GetProcAddress(plugin.module(), "Quorvane_Plugin_PR");

      EXPECT_EQ(callChecked(address(versionExport), nullptr, misalignment, fpu, "Version"), 3u);
      auto* descriptor = reinterpret_cast<const PluginDescriptor*>(
          callChecked(address(descriptorExport), nullptr, misalignment, fpu, "PR"));
      ASSERT_EQ(descriptor, plugin.descriptor());

      InitInfo info{7, &knowEveryChannel};
      callChecked(address(descriptor->init), &info, misalignment, fpu, "Init");
      for (int32_t format : kFormats) {
        const int32_t width = 100, height = 290;
        FormatInfo formatInfo = makeFormat(width, height, format);
        EXPECT_EQ(callChecked(address(descriptor->setFormat), &formatInfo, misalignment, fpu, "SetFormat"), 1u);
        std::vector<uint8_t> pixels(frameBytes(width, height, format));
        fillPattern(pixels.data(), pixels.size(), misalignment + static_cast<uint32_t>(format));
        std::vector<uint8_t> expected = pixels;
        transforms::ref::processFrame(expected.data(), width, height, format, 1, 1, 1);
        ChannelRecord channel(42, "Misaligned");
        FrameInfo frame = makeFrame(pixels.data(), &channel);
        EXPECT_EQ(callChecked(address(descriptor->process), &frame, misalignment, fpu, "Process"), 1u);
        EXPECT_EQ(pixels, expected) << "format " << format;
        FrameInfo empty = makeFrame(nullptr, &channel);
        EXPECT_EQ(callChecked(address(descriptor->process), &empty, misalignment, fpu, "Process without pixels"), 0u);
      }
      callChecked(address(descriptor->reserved), nullptr, misalignment, fpu, "Reserved");
      callChecked(address(descriptor->showSettings), host.handlePointer(), misalignment, fpu, "ShowSettings");
      callChecked(address(descriptor->done), nullptr, misalignment, fpu, "Done");
    }
  }
}

}  // namespace
}  // namespace qvf::test
