#include "host/common/test_pattern.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qvf::host {
namespace {

struct Colour {
  uint8_t r, g, b;
};

// 5x7 glyphs, one row per entry, bit 4 is the leftmost column.
struct Glyph {
  char c;
  uint8_t rows[7];
};

constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
};

class Canvas {
 public:
  Canvas(uint8_t* rgb, int32_t width, int32_t height) : rgb_(rgb), width_(width), height_(height) {}

  void put(int64_t x, int64_t y, Colour c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = rgb_ + 3 * (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x));
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }

  void fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Colour c) {
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, width_);
    y1 = std::min<int64_t>(y1, height_);
    for (int64_t y = y0; y < y1; ++y) {
      uint8_t* p = rgb_ + 3 * (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x0));
      for (int64_t x = x0; x < x1; ++x, p += 3) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      }
    }
  }

  // Text of glyphs `scale` pixels per dot, left edge at x, top at y.
  void text(const char* s, int64_t x, int64_t y, int32_t scale, Colour c) {
    for (; *s != '\0'; ++s, x += 6 * scale) {
      const Glyph* glyph = nullptr;
      for (const Glyph& g : kGlyphs) {
        if (g.c == *s) glyph = &g;
      }
      if (glyph == nullptr) continue;
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          if (glyph->rows[row] & (0x10 >> col)) {
            fill(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, c);
          }
        }
      }
    }
  }

  // Copies row `source` over rows first to last - 1.
  void repeatRow(int32_t source, int32_t first, int32_t last) {
    const size_t stride = 3 * static_cast<size_t>(width_);
    for (int32_t y = std::max(first, 0); y < std::min(last, height_); ++y) {
      std::memcpy(rgb_ + static_cast<size_t>(y) * stride, rgb_ + static_cast<size_t>(source) * stride, stride);
    }
  }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  uint8_t* rgb_;
  int32_t width_;
  int32_t height_;
};

uint8_t mix(int a, int b, int64_t t, int64_t range) {
  return static_cast<uint8_t>(a + (b - a) * t / std::max<int64_t>(range, 1));
}

// Fully saturated colour of hue 0..1535 (six sectors of 256 steps).
Colour hue(int h) {
  int f = h & 255;
  switch (h >> 8) {
    case 0:
      return {255, static_cast<uint8_t>(f), 0};
    case 1:
      return {static_cast<uint8_t>(255 - f), 255, 0};
    case 2:
      return {0, 255, static_cast<uint8_t>(f)};
    case 3:
      return {0, static_cast<uint8_t>(255 - f), 255};
    case 4:
      return {static_cast<uint8_t>(f), 0, 255};
    default:
      return {255, 0, static_cast<uint8_t>(255 - f)};
  }
}

}  // namespace

void renderTestPictureRgb(uint8_t* rgb, int32_t width, int32_t height, int64_t index) {
  if (width <= 0 || height <= 0) return;
  Canvas canvas(rgb, width, height);
  const int32_t w = width;
  const int32_t h = height;
  const int32_t shortSide = std::min(w, h);

  // Background: blue at the top darkening to purple at the bottom.
  for (int32_t y = 0; y < h; ++y) {
    Colour c{mix(24, 72, y, h - 1), mix(36, 16, y, h - 1), mix(96, 56, y, h - 1)};
    canvas.fill(0, y, w, y + 1, c);
  }

  // Hue ramp along the top edge, red at the left to magenta at the right.
  const int32_t band = std::max(1, h / 8);
  for (int32_t x = 0; x < w; ++x) {
    canvas.fill(x, 0, x + 1, 1, hue(static_cast<int>(static_cast<int64_t>(x) * 1279 / std::max(1, w - 1))));
  }
  canvas.repeatRow(0, 1, band);
  // Grey ramp along the bottom edge, black at the left to white at the right.
  if (h >= 4) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t g = mix(0, 255, x, w - 1);
      canvas.fill(x, h - band, x + 1, h - band + 1, Colour{g, g, g});
    }
    canvas.repeatRow(h - band, h - band + 1, h);
  }

  const int32_t margin = std::max(1, shortSide / 40);
  const int32_t top = band + margin;

  // White right triangle, its right angle at the top left.
  const int32_t leg = std::max(2, shortSide / 5);
  for (int32_t dy = 0; dy < leg; ++dy) canvas.fill(margin, top + dy, margin + leg - dy, top + dy + 1, {255, 255, 255});

  // Frame number, yellow, right of the triangle.
  const int32_t scale = std::max(1, h / 45);
  char digits[24];
  std::snprintf(digits, sizeof(digits), "%04lld", static_cast<long long>(index % 1000000));
  canvas.text(digits, 2 * margin + leg + margin, top, scale, {255, 220, 0});

  // "QVF" in green, bottom left above the grey ramp.
  const int32_t big = 2 * scale;
  canvas.text("QVF", margin, h - band - margin - 7 * big, big, {80, 220, 100});

  // Orange arrow pointing right, travelling to the right and wrapping round.
  const int32_t arrowHeight = std::max(3, h / 6);
  const int32_t arrowLength = std::max(6, w / 5);
  const int64_t travel = static_cast<int64_t>(w) + arrowLength;
  const int64_t x0 = (index * std::max(1, w / 120)) % travel - arrowLength;
  const int64_t cy = h / 2;
  const int64_t headStart = x0 + arrowLength - arrowHeight / 2;
  canvas.fill(x0, cy - arrowHeight / 6, headStart, cy + arrowHeight / 6 + 1, {255, 150, 0});
  for (int64_t x = headStart; x < x0 + arrowLength; ++x) {
    int64_t half = (x0 + arrowLength - x) * (arrowHeight / 2) / std::max(1, arrowHeight / 2);
    canvas.fill(x, cy - half, x + 1, cy + half + 1, {255, 150, 0});
  }

  // Red ball falling down the right half, wrapping round.
  const int32_t radius = std::max(2, shortSide / 14);
  const int64_t fall = std::max<int64_t>(1, h - 2 * band - 2 * radius);
  const int64_t bx = 3 * static_cast<int64_t>(w) / 4;
  const int64_t by = band + radius + (index * std::max(1, h / 50)) % fall;
  for (int64_t dy = -radius; dy <= radius; ++dy) {
    for (int64_t dx = -radius; dx <= radius; ++dx) {
      if (dx * dx + dy * dy <= static_cast<int64_t>(radius) * radius) canvas.put(bx + dx, by + dy, {230, 30, 40});
    }
  }
}

void renderTestFrame(const FrameGeometry& geometry, int64_t index, uint8_t* frame) {
  if (geometry.format == HostFormat::kRgb24) {
    renderTestPictureRgb(frame, geometry.width, geometry.height, index);
    return;
  }
  // Kept between frames: a fresh buffer for every frame costs more than drawing.
  thread_local std::vector<uint8_t> rgb;
  rgb.resize(static_cast<size_t>(geometry.width) * static_cast<size_t>(geometry.height) * 3);
  renderTestPictureRgb(rgb.data(), geometry.width, geometry.height, index);
  rgbToFrame(geometry, rgb.data(), frame);
}

}  // namespace qvf::host
