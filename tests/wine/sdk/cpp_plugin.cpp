// A plug-in written in C++ against the SDK header alone, as a writer would:
// the exports are defined without extern "C" of their own (the header's
// declarations give them C linkage), the entry points live in an unnamed
// namespace, and the descriptor is a constexpr aggregate. It inverts every
// frame of a known format; it has no settings window.
#include "qvf_plugin.h"

namespace {

int32_t width = 0;
int32_t height = 0;
int32_t pixelFormat = -1;

QVF_BOUNDARY void QVF_CDECL init(InitInfo*) {}

QVF_BOUNDARY int32_t QVF_CDECL setFormat(FormatInfo* format) {
  width = format->width;
  height = format->height;
  pixelFormat = format->pixelFormat;
  return 1;
}

QVF_BOUNDARY int32_t QVF_CDECL process(FrameInfo* frame) {
  if (frame->pixels == nullptr) return 0;
  if (width <= 0 || height <= 0) return 1;
  size_t bytesPerPixel = pixelFormat == QVF_PIXEL_FORMAT_YUY2 ? 2 : pixelFormat == QVF_PIXEL_FORMAT_RGB24 ? 3 : 0;
  size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel;
  for (size_t i = 0; i < size; ++i) frame->pixels[i] = static_cast<uint8_t>(~frame->pixels[i]);
  return 1;
}

QVF_BOUNDARY void QVF_CDECL nothing(void*) {}

constexpr char kName[] = "Invert (C++ SDK test)";
constexpr PluginDescriptor kDescriptor = {kName, kName, init, setFormat, process, nothing, nothing, nothing};

}  // namespace

QVF_BOUNDARY const PluginDescriptor* QVF_CDECL Quorvane_Plugin_PR(void) { return &kDescriptor; }

QVF_BOUNDARY int32_t QVF_CDECL Quorvane_Plugin_Version(void) { return QVF_INTERFACE_VERSION; }
