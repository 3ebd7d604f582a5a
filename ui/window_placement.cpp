#include <cstdint>

#include "ui/window_placement.h"

namespace qvf::ui {
namespace {

constexpr LONG kNoPosition = -100;

// Signed halving that truncates toward zero, as C++ division does.
int64_t half(int64_t value) { return value / 2; }

}  // namespace

POINT settingsWindowPlacement(POINT saved, const RECT& own, const RECT& host, SIZE screen) {
  bool none = saved.x == kNoPosition && saved.y == kNoPosition;
  if (!none && saved.x < screen.cx && saved.y < screen.cy) return saved;

  const int64_t width = int64_t{own.right} - own.left;
  const int64_t height = int64_t{own.bottom} - own.top;
  // The window's centre onto the host window's centre.
  int64_t x = half(int64_t{host.left} + host.right) + own.left - half(int64_t{own.left} + own.right);
  int64_t y = half(int64_t{host.top} + host.bottom) + own.top - half(int64_t{own.top} + own.bottom);
  if (x + width >= screen.cx) x = screen.cx - width;
  if (y + height >= screen.cy) y = screen.cy - height;
  // Last, so a window larger than the screen sits at its left or top edge.
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  return POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
}

}  // namespace qvf::ui
