// The host boundary: the two exports, the descriptor and the six entry points.
#include <windows.h>

#include <cstring>

#include "plugin/host_records.h"
#include "plugin/module_state.h"
#include "transforms/frame_transforms.h"
#include "win32/module_context.h"

namespace qvf::plugin {
namespace {

// "Инверсия изображения и цвета" in code page 1251: 28 bytes and the NUL.
constexpr char kDisplayName[] =
    "\xC8\xED\xE2\xE5\xF0\xF1\xE8\xFF\x20\xE8\xE7\xEE\xE1\xF0\xE0\xE6"
    "\xE5\xED\xE8\xFF\x20\xE8\x20\xF6\xE2\xE5\xF2\xE0";
static_assert(sizeof(kDisplayName) == 29);

// Switches of the working record until the settings store is wired in.
uint32_t gSwitches[3] = {0, 0, 0};

QVF_BOUNDARY void QVF_CDECL init(InitInfo* /*info*/) { win32::ModuleContextGuard guard; }

QVF_BOUNDARY int32_t QVF_CDECL setFormat(FormatInfo* format) {
  win32::ModuleContextGuard guard;
  frameFormat().width.store(format->width, std::memory_order_relaxed);
  frameFormat().height.store(format->height, std::memory_order_relaxed);
  frameFormat().pixelFormat.store(format->pixelFormat, std::memory_order_relaxed);
  return 1;
}

QVF_BOUNDARY int32_t QVF_CDECL process(FrameInfo* frame) {
  win32::ModuleContextGuard guard;
  if (frame->pixels == nullptr) return 0;
  const FrameFormat& format = frameFormat();
  transforms::processFrame(frame->pixels, format.width.load(std::memory_order_relaxed),
                           format.height.load(std::memory_order_relaxed),
                           format.pixelFormat.load(std::memory_order_relaxed), gSwitches[0], gSwitches[1],
                           gSwitches[2]);
  return 1;
}

QVF_BOUNDARY void QVF_CDECL reserved(void* /*unused*/) { win32::ModuleContextGuard guard; }

QVF_BOUNDARY void QVF_CDECL showSettings(void* /*hostWindowHandle*/) { win32::ModuleContextGuard guard; }

QVF_BOUNDARY void QVF_CDECL done(void* /*unused*/) { win32::ModuleContextGuard guard; }

const PluginDescriptor kDescriptor = {
    kDisplayName, kDisplayName, init, setFormat, process, reserved, showSettings, done,
};

}  // namespace

FrameFormat& frameFormat() {
  static FrameFormat format;
  return format;
}

ChannelName& currentChannelName() {
  static ChannelName name;
  return name;
}

}  // namespace qvf::plugin

extern "C" {

QVF_BOUNDARY const qvf::PluginDescriptor* QVF_CDECL Quorvane_Plugin_PR() {
  return &qvf::plugin::kDescriptor;
}

QVF_BOUNDARY int32_t QVF_CDECL Quorvane_Plugin_Version() { return qvf::kInterfaceVersion; }

}  // extern "C"
