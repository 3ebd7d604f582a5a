// Picks the operation variants once per process.
#include "transforms/frame_transforms.h"

namespace qvf::transforms {

void mirrorYuy2(uint8_t* p, int32_t w, int32_t h) { ref::mirrorYuy2(p, w, h); }
void flipYuy2(uint8_t* p, int32_t w, int32_t h) { ref::flipYuy2(p, w, h); }
void invertYuy2(uint8_t* p, int32_t w, int32_t h) { ref::invertYuy2(p, w, h); }
void mirrorRgb24(uint8_t* p, int32_t w, int32_t h) { ref::mirrorRgb24(p, w, h); }
void flipRgb24(uint8_t* p, int32_t w, int32_t h) { ref::flipRgb24(p, w, h); }
void invertRgb24(uint8_t* p, int32_t w, int32_t h) { ref::invertRgb24(p, w, h); }

void processFrame(uint8_t* p, int32_t w, int32_t h, int32_t format, uint32_t hm, uint32_t vm, uint32_t inv) {
  ref::processFrame(p, w, h, format, hm, vm, inv);
}

}  // namespace qvf::transforms
