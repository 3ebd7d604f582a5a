// Frame formats as the host names them, their packed layouts and their
// conversion to and from R, G, B.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "abi/host_records.h"

namespace qvf::host {

// yuy2 and rgb24 are the plug-in's two layouts; bgr24 is the same plug-in
// layout (PixelFormat 1) with the bytes of each pixel in B, G, R order, as
// Windows bitmaps keep them. The host needs the order only to draw its test
// picture and to write snapshots.
enum class HostFormat { kYuy2, kRgb24, kBgr24 };

struct FrameGeometry {
  HostFormat format = HostFormat::kYuy2;
  int32_t width = 0;
  int32_t height = 0;

  // The PixelFormat code handed to SetFormat.
  int32_t pluginFormat() const;
  size_t bytesPerPixel() const { return format == HostFormat::kYuy2 ? kBytesPerPixelYuy2 : kBytesPerPixelRgb24; }
  size_t stride() const { return bytesPerPixel() * static_cast<size_t>(width); }
  size_t frameBytes() const { return stride() * static_cast<size_t>(height); }
};

const char* formatName(HostFormat format);

// "yuy2", "rgb24" or "bgr24" (case-insensitive).
bool parseFormat(std::string_view text, HostFormat* format);

// "WxH" with decimal numbers (e.g. "640x360").
bool parseSize(std::string_view text, int32_t* width, int32_t* height);

// Checks that the geometry describes a valid buffer (sides of 1 to 16384
// pixels, YUY2 in whole pixel pairs) that fits in memory; otherwise a
// one-line reason. Nothing here knows what sizes a plug-in can work on.
bool checkGeometry(const FrameGeometry& geometry, std::string* error);

// Converts one frame to 8-bit R, G, B for viewing (YUY2 as BT.601 studio
// range, the common reading of YUY2 video).
void frameToRgb(const FrameGeometry& geometry, const uint8_t* frame, uint8_t* rgb);

// Converts an R, G, B picture into a frame of the geometry's format.
void rgbToFrame(const FrameGeometry& geometry, const uint8_t* rgb, uint8_t* frame);

}  // namespace qvf::host
