/*
 * Names, parses and checks host frame formats and sizes, and converts packed frames to and from
 * 8-bit R, G, B. checkGeometry is the check before buffers are sized from frameBytes, and the
 * conversions assume a geometry it accepted: for YUY2 an even width, so each pair of pixels shares
 * one U and one V in four bytes laid out Y0 U Y1 V.
 */
#include "host/common/frame_format.h"

#include <algorithm>
#include <charconv>

#include "host/common/format.h"

namespace qvf::host {
namespace {

constexpr int32_t kMaxSide = 16384;
// 256 MiB; with 16384-pixel sides this, not the side limit, rejects the largest frames:
// 16384x16384 rgb24 needs 805,306,368 bytes.
constexpr size_t kMaxFrameBytes = size_t{256} << 20;

uint8_t clampByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

bool parseDimension(std::string_view text, int32_t* value) {
  // At most nine digits, so 999,999,999 fits int32_t and from_chars cannot overflow; only digits
  // pass, so signs and spaces fail.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

void yuvToRgb(int y, int u, int v, uint8_t* rgb) {
  int c = y - 16;
  int d = u - 128;
  int e = v - 128;
  // Fixed point with 8 fractional bits and +128 rounding: Y 235 with U and V 128 gives
  // (298*219+128)>>8 = 255 in each channel, and Y 16 gives 0.
  rgb[0] = clampByte((298 * c + 409 * e + 128) >> 8);
  rgb[1] = clampByte((298 * c - 100 * d - 208 * e + 128) >> 8);
  rgb[2] = clampByte((298 * c + 516 * d + 128) >> 8);
}

// White 255,255,255 gives ((220*255+128)>>8)+16 = 219+16 = 235, the top of studio range.
int lumaOf(int r, int g, int b) { return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16; }

}  // namespace

int32_t FrameGeometry::pluginFormat() const { return format == HostFormat::kYuy2 ? kPixelFormatYuy2 : kPixelFormatRgb24; }

const char* formatName(HostFormat format) {
  switch (format) {
    case HostFormat::kYuy2:
      return "yuy2";
    case HostFormat::kRgb24:
      return "rgb24";
    case HostFormat::kBgr24:
      return "bgr24";
  }
  return "?";
}

bool parseFormat(std::string_view text, HostFormat* format) {
  const std::string lower = asciiLower(text);
  for (HostFormat candidate : {HostFormat::kYuy2, HostFormat::kRgb24, HostFormat::kBgr24}) {
    if (lower == formatName(candidate)) {
      *format = candidate;
      return true;
    }
  }
  return false;
}

bool parseSize(std::string_view text, int32_t* width, int32_t* height) {
  // Either case of x separates the sides; "640x" fails because an empty height is rejected.
  size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  return parseDimension(text.substr(0, x), width) && parseDimension(text.substr(x + 1), height);
}

bool checkGeometry(const FrameGeometry& geometry, std::string* error) {
  const int32_t w = geometry.width;
  const int32_t h = geometry.height;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
    *error = format("frame size %dx%d is out of range (1 to %d pixels each way)", w, h, kMaxSide);
    return false;
  }
  if (geometry.frameBytes() > kMaxFrameBytes) {
    *error = format("a %dx%d %s frame needs %zu bytes; at most %zu are supported", w, h,
                    formatName(geometry.format), geometry.frameBytes(), kMaxFrameBytes);
    return false;
  }
  // What a plug-in does with a frame too small for its work is its own
  // business; the host only needs a valid buffer.
  if (geometry.format == HostFormat::kYuy2 && w % 2 != 0) {
    *error = format("YUY2 frames need an even width (pixels come in pairs); %d is odd", w);
    return false;
  }
  return true;
}

void frameToRgb(const FrameGeometry& geometry, const uint8_t* frame, uint8_t* rgb) {
  const size_t pixels = static_cast<size_t>(geometry.width) * static_cast<size_t>(geometry.height);
  switch (geometry.format) {
    case HostFormat::kRgb24:
      std::copy(frame, frame + pixels * 3, rgb);
      return;
    case HostFormat::kBgr24:
      for (size_t i = 0; i < pixels; ++i) {
        rgb[3 * i] = frame[3 * i + 2];
        rgb[3 * i + 1] = frame[3 * i + 1];
        rgb[3 * i + 2] = frame[3 * i];
      }
      return;
    case HostFormat::kYuy2:
      // i counts pixels two at a time; each pair is four bytes at 2*i, and both pixels take the
      // pair's U (byte 1) and V (byte 3).
      for (size_t i = 0; i + 1 < pixels; i += 2) {
        const uint8_t* quad = frame + 2 * i;
        yuvToRgb(quad[0], quad[1], quad[3], rgb + 3 * i);
        yuvToRgb(quad[2], quad[1], quad[3], rgb + 3 * i + 3);
      }
      return;
  }
}

void rgbToFrame(const FrameGeometry& geometry, const uint8_t* rgb, uint8_t* frame) {
  const size_t pixels = static_cast<size_t>(geometry.width) * static_cast<size_t>(geometry.height);
  switch (geometry.format) {
    case HostFormat::kRgb24:
      std::copy(rgb, rgb + pixels * 3, frame);
      return;
    case HostFormat::kBgr24:
      for (size_t i = 0; i < pixels; ++i) {
        frame[3 * i] = rgb[3 * i + 2];
        frame[3 * i + 1] = rgb[3 * i + 1];
        frame[3 * i + 2] = rgb[3 * i];
      }
      return;
    case HostFormat::kYuy2:
      for (size_t i = 0; i + 1 < pixels; i += 2) {
        const uint8_t* a = rgb + 3 * i;
        const uint8_t* b = a + 3;
        // Chroma from the mean of the pair, BT.601 studio range.
        int r = a[0] + b[0], g = a[1] + b[1], bl = a[2] + b[2];
        uint8_t* quad = frame + 2 * i;
        quad[0] = clampByte(lumaOf(a[0], a[1], a[2]));
        quad[1] = clampByte(((-38 * r - 74 * g + 112 * bl + 256) >> 9) + 128);
        quad[2] = clampByte(lumaOf(b[0], b[1], b[2]));
        quad[3] = clampByte(((112 * r - 94 * g - 18 * bl + 256) >> 9) + 128);
      }
      return;
  }
}

}  // namespace qvf::host
