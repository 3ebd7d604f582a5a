// The six in-place frame operations (mirror, flip, inversion for packed YUY2
// and packed RGB24) and the whole-frame pass that Process runs.
//
// Width and height are the host's signed values; frames below an operation's
// minimum size, or with zero or negative sizes, are left unchanged, and no
// operation touches memory outside stride x height bytes.
#pragma once

#include <cstdint>

namespace qvf::transforms {

// Dispatched operations: the fastest variant this CPU supports.
void mirrorYuy2(uint8_t* pixels, int32_t width, int32_t height);
void flipYuy2(uint8_t* pixels, int32_t width, int32_t height);
void invertYuy2(uint8_t* pixels, int32_t width, int32_t height);
void mirrorRgb24(uint8_t* pixels, int32_t width, int32_t height);
void flipRgb24(uint8_t* pixels, int32_t width, int32_t height);
void invertRgb24(uint8_t* pixels, int32_t width, int32_t height);

// Runs the enabled operations on one frame in the fixed order mirror, flip,
// inversion (nonzero switch = on). Pixel formats other than the two of
// PixelLayout (frame_layout.h: 0 YUY2, 1 RGB24) leave the frame untouched.
void processFrame(uint8_t* pixels, int32_t width, int32_t height, int32_t pixelFormat,
                  uint32_t hMirror, uint32_t vMirror, uint32_t invColor);

// Implementation variants, from the plain reference up to the widest vector
// set. The fastest one the CPU and the OS support is chosen on first use.
enum class Variant : int32_t { Reference = 0, Sse2, Ssse3, Avx2, Avx512 };

// The variant the dispatched operations use now.
Variant activeVariant();
// True when this CPU (and the OS, for the wider vector state) can run it.
bool variantSupported(Variant variant);
// Test and benchmark hook: makes every dispatched operation use the given
// variant. Returns false, changing nothing, when the CPU cannot run it.
bool forceVariant(Variant variant);
// Test and benchmark hook: back to the automatic choice.
void resetVariant();

// Vector sets the automatic choice can be told to leave alone, as bits of a
// mask: a user's way around a faulty kernel, and a way to measure every
// variant on one machine.
enum VectorSet : uint32_t { kVectorSse2 = 1, kVectorSsse3 = 2, kVectorAvx2 = 4, kVectorAvx512 = 8 };
// Leaves the vector sets of the mask, and with each of them every wider one
// (each builds on the narrower), out of the automatic choice, which is made
// again at once. 0 lets every set the CPU has take part again.
void setDisabledVectorSets(uint32_t mask);
// Short lower-case name ("ref", "sse2", "ssse3", "avx2", "avx512").
const char* variantName(Variant variant);

// Plain reference implementation: the definition of the byte results and the
// fallback for CPUs without SSE2.
namespace ref {
void mirrorYuy2(uint8_t* pixels, int32_t width, int32_t height);
void flipYuy2(uint8_t* pixels, int32_t width, int32_t height);
void invertYuy2(uint8_t* pixels, int32_t width, int32_t height);
void mirrorRgb24(uint8_t* pixels, int32_t width, int32_t height);
void flipRgb24(uint8_t* pixels, int32_t width, int32_t height);
void invertRgb24(uint8_t* pixels, int32_t width, int32_t height);
void processFrame(uint8_t* pixels, int32_t width, int32_t height, int32_t pixelFormat,
                  uint32_t hMirror, uint32_t vMirror, uint32_t invColor);
}  // namespace ref

}  // namespace qvf::transforms
