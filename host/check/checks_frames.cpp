// Frames: Process on frames whose buffer touches a no-access page on either
// side, at the sizes hosts hand over (none, tiny, odd, negative, SD, HD); the
// rest of the readable pages is filled and compared, so a stray access shows
// as a crash and a stray write as changed bytes. Frames of unknown pixel
// formats must come back untouched, and a frame without pixels must not
// crash.
#include <cstring>
#include <vector>

#include "host/check/checks.h"
#include "host/common/console.h"
#include "host/common/crash_report.h"
#include "harness/guarded_frame.h"

namespace qvf::host {
namespace {

using namespace qvf::harness;

struct Size {
  int32_t width;
  int32_t height;
  const char* what;
};

const Size kSizes[] = {{0, 0, "empty"},      {1, 1, "1x1"},           {2, 1, "tiny"},      {3, 2, "tiny"},
                       {13, 7, "odd"},       {-4, -3, "negative"},    {-4, 3, "negative"}, {4, -3, "negative"},
                       {720, 576, "SD"},     {1920, 1080, "HD"}};

const char* sideName(GuardSide side) { return side == GuardSide::AfterEnd ? "no-access page right after" : "no-access page right before"; }

// One frame of `size` bytes in a guarded buffer; returns "" or what went
// wrong. `untouched`: the frame itself must come back unchanged too.
std::string guardedFrame(CheckedPlugin& plugin, int32_t width, int32_t height, int32_t pixelFormat, size_t size,
                         GuardSide side, bool untouched, int64_t frameNumber) {
  const std::string what = format("%ldx%ld, pixel format %ld, %s", static_cast<long>(width), static_cast<long>(height),
                                  static_cast<long>(pixelFormat), sideName(side));
  GuardedFrame frame(size, side);
  if (frame.data() == nullptr) return "cannot set up the guarded buffer for " + what;
  fillPattern(frame.readable(), frame.readableSize(), static_cast<uint32_t>(width * 31 + height + pixelFormat));
  std::vector<uint8_t> before(frame.readable(), frame.readable() + frame.readableSize());
  checkStep("SetFormat and Process, " + what);
  plugin.setFormat(width, height, pixelFormat);
  plugin.process(frame.data(), frameNumber);
  const size_t start = static_cast<size_t>(frame.data() - frame.readable());
  for (size_t i = 0; i < frame.readableSize(); ++i) {
    const bool inFrame = i >= start && i - start < size;
    if (frame.readable()[i] != before[i] && (!inFrame || untouched)) {
      if (inFrame) {
        return format("a frame of unknown pixel format %ld was changed at byte %zu (%s): it must pass untouched",
                      static_cast<long>(pixelFormat), i - start, what.c_str());
      }
      return format("wrote %zu bytes %s the frame (%s)", i < start ? start - i : i - start - size + 1,
                    i < start ? "before" : "after", what.c_str());
    }
  }
  return std::string();
}

CheckOutcome checkFormat(const std::string& dllPath, int32_t pixelFormat) {
  CheckedPlugin plugin;
  CheckOutcome outcome;
  if (!loadForCheck(plugin, dllPath, &outcome)) return outcome;
  plugin.init();
  int64_t frameNumber = 0;
  for (const Size& s : kSizes) {
    for (GuardSide side : {GuardSide::AfterEnd, GuardSide::BeforeStart}) {
      std::string problem = guardedFrame(plugin, s.width, s.height, pixelFormat,
                                         frameBytes(s.width, s.height, pixelFormat), side, false, frameNumber++);
      if (!problem.empty()) return failed(problem);
    }
  }
  checkStep("Done");
  plugin.done();
  return passed("sizes 0x0, 1x1, 2x1, 3x2, 13x7, -4x-3, -4x3, 4x-3, 720x576, 1920x1080 against no-access pages on "
                "both sides: nothing touched outside the frame");
}

CheckOutcome checkYuy2(const std::string& dllPath) { return checkFormat(dllPath, kPixelFormatYuy2); }
CheckOutcome checkRgb24(const std::string& dllPath) { return checkFormat(dllPath, kPixelFormatRgb24); }

CheckOutcome checkUnknownFormat(const std::string& dllPath) {
  CheckedPlugin plugin;
  CheckOutcome outcome;
  if (!loadForCheck(plugin, dllPath, &outcome)) return outcome;
  plugin.init();
  int64_t frameNumber = 0;
  for (int32_t pixelFormat : {2, 3, -1, 255}) {
    for (GuardSide side : {GuardSide::AfterEnd, GuardSide::BeforeStart}) {
      // Sized as an RGB24 frame, the widest known format.
      std::string problem = guardedFrame(plugin, 16, 4, pixelFormat, frameBytes(16, 4, kPixelFormatRgb24), side,
                                         true, frameNumber++);
      if (!problem.empty()) return failed(problem);
    }
  }
  checkStep("Done");
  plugin.done();
  return passed("frames of pixel formats 2, 3, -1 and 255 pass untouched");
}

CheckOutcome checkNullBuffer(const std::string& dllPath) {
  CheckedPlugin plugin;
  CheckOutcome outcome;
  if (!loadForCheck(plugin, dllPath, &outcome)) return outcome;
  plugin.init();
  int32_t results[2] = {0, 0};
  for (int32_t pixelFormat : {kPixelFormatYuy2, kPixelFormatRgb24}) {
    checkStep(format("Process with a null buffer, 16x4, pixel format %ld", static_cast<long>(pixelFormat)));
    plugin.setFormat(16, 4, pixelFormat);
    results[pixelFormat] = plugin.process(nullptr, pixelFormat);
  }
  checkStep("Done");
  plugin.done();
  return passed(format("no crash; Process returned %ld and %ld", static_cast<long>(results[0]),
                       static_cast<long>(results[1])));
}

}  // namespace

std::vector<CheckDefinition> frameChecks() {
  return {{"frames.yuy2", checkYuy2},
          {"frames.rgb24", checkRgb24},
          {"frames.unknown-format", checkUnknownFormat},
          {"frames.null-buffer", checkNullBuffer}};
}

}  // namespace qvf::host
