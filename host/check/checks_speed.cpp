// Speed: Process on 1920x1080 frames against the widest in-place memory pass
// the CPU has, as qvf-host bench does; the ratio is reported, never judged.
#include <cmath>
#include <vector>

#include "harness/guarded_frame.h"
#include "host/check/checks.h"
#include "host/common/console.h"
#include "host/common/speed_compare.h"

namespace qvf::host {
namespace {

using namespace qvf::harness;

struct SpeedRun {
  CheckedPlugin* plugin;
  uint8_t* pixels;
};

CheckOutcome checkSpeed(const std::string& dllPath) {
  CheckedPlugin plugin;
  CheckOutcome outcome;
  if (!loadForCheck(plugin, dllPath, &outcome)) return outcome;
  plugin.init();
  std::string detail;
  for (int32_t pixelFormat : {kPixelFormatYuy2, kPixelFormatRgb24}) {
    const int32_t width = 1920, height = 1080;
    std::vector<uint8_t> pixels(frameBytes(width, height, pixelFormat));
    fillPattern(pixels.data(), pixels.size(), 7);
    checkStep(format("Process timed, 1920x1080, pixel format %ld", static_cast<long>(pixelFormat)));
    plugin.setFormat(width, height, pixelFormat);
    SpeedRun run{&plugin, pixels.data()};
    // A plug-in whose switches are off leaves the frame as it is; the ratio
    // then times the cost of a call, and the line says so.
    const std::vector<uint8_t> before = pixels;
    plugin.process(pixels.data());
    const bool untouched = pixels == before;
    SpeedComparison speed = compareWithMemoryPass(
        [](void* context) {
          auto* r = static_cast<SpeedRun*>(context);
          r->plugin->process(r->pixels);
        },
        &run, pixels.data(), pixels.size(), 1.0);
    if (!std::isfinite(speed.ratio) || speed.ratio <= 0) {
      return failed(format("the measurement gave no usable ratio (%g frames/s against %g)", speed.processFps,
                           speed.passFps));
    }
    detail += format("%s%s 1920x1080 %.2f", detail.empty() ? "" : ", ",
                     pixelFormat == kPixelFormatRgb24 ? "RGB24" : "YUY2", speed.ratio);
    if (untouched) detail += " (Process left the frame unchanged)";
    if (pixelFormat == kPixelFormatRgb24) {
      detail += format(" (%.0f frames/s; memory pass %s)", speed.processFps, speed.passName);
    }
  }
  checkStep("Done");
  plugin.done();
  return passed("Process speed / in-place memory pass speed: " + detail);
}

}  // namespace

std::vector<CheckDefinition> speedChecks() { return {{"speed", checkSpeed}}; }

}  // namespace qvf::host
