// Byte results of the six operations and of the whole-frame pass, for every
// implementation variant the CPU runs (the plain reference among them).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "frame_test_support.h"
#include "guarded_buffer.h"
#include "transforms/frame_transforms.h"

namespace qvf::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test runs once for every variant in allVariants(), the plain reference included;
// VariantTest skips variants this CPU lacks and restores the automatic choice in TearDown.
class FrameTransforms : public VariantTest {};

// Copies line y of a frame whose lines are stride bytes long; y must be below the frame's height,
// or the iterators run past the end.
Bytes lineOf(const Bytes& frame, size_t stride, int32_t y) {
  return Bytes(frame.begin() + stride * y, frame.begin() + stride * (y + 1));
}

// The same seed gives the same bytes on every platform, so a failure reproduces exactly.
Bytes randomBytes(size_t n, uint64_t seed) {
  Bytes b(n);
  Rng(seed).fill(b.data(), n);
  return b;
}

TEST_P(FrameTransforms, Yuy2MirrorOfOneEightPixelLine) {
  // YUY2 packs two pixels into four bytes (Y0 U Y1 V): mirroring reverses the order of these
  // groups and swaps the two luma bytes inside each, while U and V stay in place; e.g. the last
  // group 0C 0D 0E 0F comes first as 0E 0D 0C 0F.
  Bytes line{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  transforms::mirrorYuy2(line.data(), 8, 1);
  EXPECT_EQ(line, (Bytes{0x0E, 0x0D, 0x0C, 0x0F, 0x0A, 0x09, 0x08, 0x0B, 0x06, 0x05, 0x04, 0x07, 0x02, 0x01, 0x00,
                         0x03}));
}

// RGB24 pixels move as whole three-byte units, so 30 31 32 comes first with its bytes unreversed.
TEST_P(FrameTransforms, Rgb24MirrorOfThreePixelsKeepsByteOrder) {
  Bytes line{0x10, 0x11, 0x12, 0x20, 0x21, 0x22, 0x30, 0x31, 0x32};
  transforms::mirrorRgb24(line.data(), 3, 1);
  EXPECT_EQ(line, (Bytes{0x30, 0x31, 0x32, 0x20, 0x21, 0x22, 0x10, 0x11, 0x12}));
}

// Width 10 is a full mirror: every pixel x ends up at 9 - x, with no tail left in place.
TEST_P(FrameTransforms, Rgb24MirrorOfWidthTenExchangesAllPixels) {
  Bytes frame = randomBytes(30 * 2, 1);
  const Bytes before = frame;
  transforms::mirrorRgb24(frame.data(), 10, 2);
  for (size_t y = 0; y < 2; ++y)
    for (size_t x = 0; x < 10; ++x)
      for (size_t c = 0; c < 3; ++c)
        EXPECT_EQ(frame[30 * y + 3 * x + c], before[30 * y + 3 * (9 - x) + c]) << "line " << y << " pixel " << x;
}

TEST_P(FrameTransforms, Rgb24WidthTenInvertAndFlipLeaveLastSixBytes) {
  const size_t stride = 30;
  const Bytes before = randomBytes(stride * 4, 2);
  Bytes inverted = before, flipped = before;
  transforms::invertRgb24(inverted.data(), 10, 4);
  transforms::flipRgb24(flipped.data(), 10, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (size_t i = 0; i < stride; ++i) {
      const size_t at = stride * y + i;
      if (i < 24) {
        // Inversion is 255 minus the byte.
        EXPECT_EQ(inverted[at], 255 - before[at]);
        EXPECT_EQ(flipped[at], before[stride * (3 - y) + i]);
      } else {
        EXPECT_EQ(inverted[at], before[at]) << "line " << y << " byte " << i;
        EXPECT_EQ(flipped[at], before[at]) << "line " << y << " byte " << i;
      }
    }
}

// Width 16 is 32 bytes, or eight four-byte groups; 255 - 16 = 239 for luma and 255 - 128 = 127 for
// chroma.
TEST_P(FrameTransforms, Yuy2InvertTurnsLuma16To239AndChroma128To127) {
  Bytes frame;
  for (int i = 0; i < 8; ++i) frame.insert(frame.end(), {16, 128, 16, 128});
  transforms::invertYuy2(frame.data(), 16, 1);
  for (size_t i = 0; i < frame.size(); i += 2) {
    EXPECT_EQ(frame[i], 239);
    EXPECT_EQ(frame[i + 1], 127);
  }
}

TEST_P(FrameTransforms, FlipOf576LinesShiftsByOneLine) {
  const size_t stride = 16 * 2;
  const Bytes before = randomBytes(stride * 576, 576);
  Bytes frame = before;
  transforms::flipYuy2(frame.data(), 16, 576);
  EXPECT_EQ(lineOf(frame, stride, 0), lineOf(before, stride, 574));
  EXPECT_EQ(lineOf(frame, stride, 574), lineOf(before, stride, 0));
  EXPECT_EQ(lineOf(frame, stride, 575), lineOf(before, stride, 0));
  for (int32_t k = 0; k <= 574; ++k) ASSERT_EQ(lineOf(frame, stride, k), lineOf(before, stride, 574 - k)) << k;
  // The original last line survives nowhere in the result.
  for (int32_t k = 0; k < 576; ++k) ASSERT_NE(lineOf(frame, stride, k), lineOf(before, stride, 575)) << k;
}

// 289 lines (kShiftHeight + 1) are the first height with the shift; 288 lines are only reversed.
TEST_P(FrameTransforms, FlipShiftStartsAbove288Lines) {
  struct Case {
    Format format;
    int32_t width, height;
    bool shifted;
  };
  constexpr int32_t limit = transforms::kShiftHeight;
  static_assert(limit == 288);
  for (const Case c : {Case{kYuy2, 8, limit, false}, Case{kYuy2, 8, limit + 1, true}, Case{kRgb24, 8, limit, false},
                       Case{kRgb24, 8, limit + 1, true}, Case{kYuy2, 12, limit + 2, true},
                       Case{kRgb24, 5, limit - 1, false}}) {
    SCOPED_TRACE(testing::Message() << formatName(c.format) << " " << c.width << "x" << c.height);
    const size_t stride = static_cast<size_t>(c.width) * bytesPerPixel(c.format);
    const Bytes before = randomBytes(stride * c.height, c.height);
    Bytes frame = before;
    dispatchedOp(frame.data(), c.format, c.width, c.height, kFlip);
    // front is the line length rounded down to a multiple of kUnitBytes; only these bytes move,
    // and the rest of each line stays where it was (index k).
    const size_t front = stride / transforms::kUnitBytes * transforms::kUnitBytes;
    for (int32_t k = 0; k < c.height; ++k) {
      int32_t from = c.height - 1 - k;
      if (c.shifted) from = k == c.height - 1 ? 0 : c.height - 2 - k;
      for (size_t i = 0; i < stride; ++i)
        ASSERT_EQ(frame[stride * k + i], before[stride * (i < front ? from : k) + i]) << "line " << k << " byte " << i;
    }
  }
}

TEST_P(FrameTransforms, FlipOfOddHeightKeepsMiddleLine) {
  for (int32_t height : {3, 5, 101, 287}) {
    const size_t stride = 24 * 3;
    const Bytes before = randomBytes(stride * height, height);
    Bytes frame = before;
    transforms::flipRgb24(frame.data(), 24, height);
    EXPECT_EQ(lineOf(frame, stride, height / 2), lineOf(before, stride, height / 2)) << height;
    EXPECT_EQ(lineOf(frame, stride, 0), lineOf(before, stride, height - 1)) << height;
  }
}

struct Size {
  int32_t width, height;
};

TEST_P(FrameTransforms, MirrorTwiceAndInvertTwiceRestoreAnyFrame) {
  for (Format f : {kYuy2, kRgb24})
    for (Size s : {Size{8, 1}, Size{2, 3}, Size{3, 2}, Size{9, 3}, Size{13, 4}, Size{64, 2}, Size{77, 5},
                   Size{720, 3}, Size{1001, 2}}) {
      for (Op op : {kMirror, kInvert}) {
        SCOPED_TRACE(testing::Message() << formatName(f) << " " << opsName(op) << " " << s.width << "x" << s.height);
        const Bytes before = randomBytes(frameBytes(f, s.width, s.height), s.width * 31 + s.height);
        Bytes frame = before;
        dispatchedOp(frame.data(), f, s.width, s.height, op);
        // Below the operation's minimum width nothing changes, so a change on the first call is
        // only required from that width up; the second call must always restore the frame.
        if (s.width >= transforms::minimumSize(f, op).width) {
          EXPECT_NE(frame, before);
        }
        dispatchedOp(frame.data(), f, s.width, s.height, op);
        EXPECT_EQ(frame, before);
      }
    }
}

TEST_P(FrameTransforms, FlipTwiceRestoresUpTo288LinesAndRepeatsALineAbove) {
  for (Format f : {kYuy2, kRgb24})
    for (Size s : {Size{4, 2}, Size{5, 7}, Size{10, 288}, Size{10, 289}, Size{33, 290}, Size{16, 576}}) {
      SCOPED_TRACE(testing::Message() << formatName(f) << " " << s.width << "x" << s.height);
      const size_t stride = static_cast<size_t>(s.width) * bytesPerPixel(f);
      const Bytes before = randomBytes(stride * s.height, s.height);
      Bytes frame = before;
      dispatchedOp(frame.data(), f, s.width, s.height, kFlip);
      dispatchedOp(frame.data(), f, s.width, s.height, kFlip);
      // Up to 288 lines a flip is a plain reversal and undoes itself.
      if (s.height <= transforms::kShiftHeight) {
        EXPECT_EQ(frame, before);
        continue;
      }
      const int32_t last = s.height - 1;
      for (int32_t k = 0; k < last; ++k) ASSERT_EQ(lineOf(frame, stride, k), lineOf(before, stride, k)) << k;
      const size_t front = stride / transforms::kUnitBytes * transforms::kUnitBytes;
      for (size_t i = 0; i < stride; ++i)
        EXPECT_EQ(frame[stride * last + i], before[stride * (i < front ? last - 1 : last) + i]) << i;
    }
}

// Sizes below an operation's minimum, zero or negative: nothing changes and
// nothing outside the buffer is touched.
TEST_P(FrameTransforms, FramesBelowMinimumSizeStayUnchanged) {
  struct Case {
    Format format;
    Op op;
    int32_t width, height;
  };
  const Case cases[] = {
      {kYuy2, kMirror, 7, 4},   {kYuy2, kMirror, 8, 0},   {kYuy2, kFlip, 3, 4},      {kYuy2, kFlip, 16, 1},
      {kYuy2, kInvert, 3, 4},   {kYuy2, kInvert, 4, 0},   {kRgb24, kMirror, 1, 4},   {kRgb24, kMirror, 2, 0},
      {kRgb24, kFlip, 2, 4},    {kRgb24, kFlip, 16, 1},   {kRgb24, kInvert, 2, 4},   {kRgb24, kInvert, 3, 0},
      {kYuy2, kMirror, -8, 4},  {kYuy2, kFlip, 16, -2},   {kYuy2, kInvert, -4, -1},  {kRgb24, kMirror, 0, 0},
      {kRgb24, kFlip, -3, 300}, {kRgb24, kInvert, 8, -5}, {kYuy2, kFlip, INT32_MIN, 2}, {kRgb24, kMirror, 4, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << formatName(c.format) << " " << opsName(c.op) << " " << c.width << "x"
                                    << c.height);
    // A buffer as large as the positive sizes ask for (at least 64 bytes),
    // ending at a no-access page.
    const size_t positive = frameBytes(c.format, c.width > 0 ? c.width : 8, c.height > 0 ? c.height : 2);
    GuardedBuffer buf(positive < 64 ? 64 : positive, GuardedBuffer::Placement::EndAtPage);
    Rng(7).fill(buf.data(), buf.size());
    const Bytes before(buf.data(), buf.data() + buf.size());
    dispatchedOp(buf.data(), c.format, c.width, c.height, c.op);
    EXPECT_EQ(Bytes(buf.data(), buf.data() + buf.size()), before);
    // Here c.op is used as the switch bits, so the same single operation also goes through the
    // whole-frame pass.
    dispatchedPass(buf.data(), c.format, c.width, c.height, c.op);
    EXPECT_EQ(Bytes(buf.data(), buf.data() + buf.size()), before);
    EXPECT_TRUE(buf.guardsIntact());
  }
}

// The whole-frame pass equals mirror, then flip, then inversion; another
// order gives other bytes on this frame, so the comparison can tell.
TEST_P(FrameTransforms, ProcessFrameRunsMirrorThenFlipThenInvert) {
  for (Format f : {kYuy2, kRgb24})
    for (Size s : {Size{10, 6}, Size{13, 291}}) {
      SCOPED_TRACE(testing::Message() << formatName(f) << " " << s.width << "x" << s.height);
      const Bytes before = randomBytes(frameBytes(f, s.width, s.height), 99 + s.height);
      Bytes sequential = before, reordered = before, processed = before;
      for (Op op : {kMirror, kFlip, kInvert}) dispatchedOp(sequential.data(), f, s.width, s.height, op);
      for (Op op : {kFlip, kMirror, kInvert}) dispatchedOp(reordered.data(), f, s.width, s.height, op);
      // Without this check, equal results could hide a wrong order inside processFrame.
      ASSERT_NE(sequential, reordered);
      transforms::processFrame(processed.data(), s.width, s.height, formatCode(f), 1, 1, 1);
      EXPECT_EQ(processed, sequential);
      // Any nonzero value is on.
      Bytes again = before;
      // Each switch counts as on for any nonzero value, so 0x80000000, 7 and 2 act like 1, 1, 1.
      transforms::processFrame(again.data(), s.width, s.height, formatCode(f), 0x80000000u, 7, 2);
      EXPECT_EQ(again, sequential);
    }
}

TEST_P(FrameTransforms, ProcessFrameWithSwitchesOffOrUnknownFormatLeavesFrame) {
  // 64 * 3 * 4 bytes covers a 64x4 frame in either format.
  const Bytes before = randomBytes(64 * 3 * 4, 5);
  Bytes frame = before;
  transforms::processFrame(frame.data(), 64, 4, formatCode(kYuy2), 0, 0, 0);
  transforms::processFrame(frame.data(), 64, 4, formatCode(kRgb24), 0, 0, 0);
  // These format codes leave the frame untouched even with all three switches on.
  for (int32_t format : {2, 3, -1, 0x7FFFFFFF}) transforms::processFrame(frame.data(), 64, 4, format, 1, 1, 1);
  EXPECT_EQ(frame, before);
  // A null frame must return without any access; the test passes if it does not crash.
  transforms::processFrame(nullptr, 64, 4, formatCode(kYuy2), 1, 1, 1);
  transforms::processFrame(nullptr, 64, 4, formatCode(kRgb24), 1, 1, 1);
}

// Frames that start or end right at a no-access page: an access one byte
// outside the frame faults. The result must still equal the reference's.
TEST_P(FrameTransforms, FramesAgainstNoAccessPages) {
  // StartAtPage puts the no-access page right before the frame, so a read before its first byte
  // faults; EndAtPage does the same after its last byte.
  for (auto placement : {GuardedBuffer::Placement::EndAtPage, GuardedBuffer::Placement::StartAtPage})
    for (Format f : {kYuy2, kRgb24})
      for (Size s : {Size{8, 2}, Size{9, 3}, Size{21, 2}, Size{63, 3}, Size{100, 289}, Size{333, 4}})
        for (uint32_t ops = 1; ops < 8; ++ops) {
          SCOPED_TRACE(testing::Message() << formatName(f) << " " << opsName(ops) << " " << s.width << "x" << s.height);
          const size_t n = frameBytes(f, s.width, s.height);
          GuardedBuffer buf(n, placement);
          Rng(ops + s.width).fill(buf.data(), n);
          Bytes expected(buf.data(), buf.data() + n);
          referencePass(expected.data(), f, s.width, s.height, ops);
          dispatchedPass(buf.data(), f, s.width, s.height, ops);
          ASSERT_EQ(Bytes(buf.data(), buf.data() + n), expected);
          ASSERT_TRUE(buf.guardsIntact());
        }
}

// Unlike the equivalence suite, this one also runs the reference variant, with each case named by
// variantParamName.
INSTANTIATE_TEST_SUITE_P(Variants, FrameTransforms, testing::ValuesIn(allVariants()), variantParamName);

}  // namespace
}  // namespace qvf::test
