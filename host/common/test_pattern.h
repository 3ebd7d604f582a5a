// The built-in test picture: a moving pattern in which a mirror, a flip and
// a colour inversion are obvious at a glance.
#pragma once

#include <cstdint>

#include "host/common/frame_format.h"

namespace qvf::host {

// Draws frame `index` as 8-bit R, G, B (width x height x 3 bytes). Every
// element is asymmetric: a hue ramp along the top edge, a grey ramp along the
// bottom edge, a white corner triangle at the top left, the frame number in
// digits, the letters "QVF", an arrow travelling to the right and a ball
// falling down the right half, on a background that darkens from blue at the
// top to purple at the bottom. Any size from 1x1 up is drawn (clipped).
void renderTestPictureRgb(uint8_t* rgb, int32_t width, int32_t height, int64_t index);

// Frame `index` of the test picture in the geometry's format.
void renderTestFrame(const FrameGeometry& geometry, int64_t index, uint8_t* frame);

}  // namespace qvf::host
