// IniOutput: line forms, growth in steps of 100000 bytes, and whole lines
// dropped when growth fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "settings/ini_file.h"
#include "unit/settings/fake_os.h"

namespace qvf::test {
namespace {

using test::toText;

// A realloc-compatible allocator that counts live blocks and refuses every
// request for more than `limit` bytes (0 = no limit).
struct LimitedAllocator {
  // Largest request granted in bytes; 0 means no limit.
  size_t limit = 0;
  // Blocks currently held: counted up when a request without a block succeeds, and down when a
  // block is freed.
  int live = 0;
  // Requests turned away for exceeding the limit.
  int refused = 0;

  // Follows realloc's contract: size 0 frees and returns null, and a refusal returns null without
  // touching the old block, so the caller still holds its buffer.
  static void* reallocate(void* context, void* block, size_t bytes) {
    auto* self = static_cast<LimitedAllocator*>(context);
    if (bytes == 0) {
      if (block != nullptr) --self->live;
      std::free(block);
      return nullptr;
    }
    if (self->limit != 0 && bytes > self->limit) {
      ++self->refused;
      return nullptr;
    }
    void* grown = std::realloc(block, bytes);
    if (grown != nullptr && block == nullptr) ++self->live;
    return grown;
  }
};

// Section and key names are trimmed while values are written as given, the empty value included.
// Each header and key line ends in CR LF, and appendText adds its bytes with no terminator.
TEST(IniOutputTest, WritesHeaderAndKeyLinesWithCrLf) {
  IniOutput output;
  output.resetOutput();
  output.writeSection("  DIALOG\t");
  output.writeKeyValue(" DlgWndPosX ", "-100");
  output.writeKeyValue("Text", "  blanks kept  ");
  output.writeKeyValue("Empty", "");
  output.writeSection("");
  output.appendText("raw");
  EXPECT_EQ(toText(output.bytes()), "[DIALOG]\r\nDlgWndPosX=-100\r\nText=  blanks kept  \r\nEmpty=\r\n[]\r\nraw");
  EXPECT_TRUE(output.complete());
}

// Each resetOutput discards earlier text and starts again with a 100000-byte buffer. live staying
// at 1 across the second reset shows that only one block is held at a time.
TEST(IniOutputTest, ResetStartsAFreshBufferOf100000) {
  LimitedAllocator allocator;
  {
    IniOutput output;
    output.setReallocator(&LimitedAllocator::reallocate, &allocator);
    EXPECT_FALSE(output.hasBuffer());
    output.resetOutput();
    EXPECT_EQ(output.capacity(), 100000);
    EXPECT_EQ(output.length(), 0);
    output.appendText("abc");
    output.resetOutput();
    EXPECT_EQ(output.length(), 0);
    EXPECT_EQ(output.capacity(), 100000);
    EXPECT_EQ(allocator.live, 1) << "the previous buffer is released";
  }
  EXPECT_EQ(allocator.live, 0) << "released at destruction";
}

struct GrowthCase {
  const char* name;
  std::vector<size_t> appends;  // sizes of successive texts
  // Capacity expected after all appends.
  int32_t capacity;
};
void PrintTo(const GrowthCase& c, std::ostream* out) { *out << c.name; }

class OutputGrowthTest : public ::testing::TestWithParam<GrowthCase> {};

// Each append uses the next fill letter, so comparing the bytes shows that every piece arrived
// whole and in order across growth.
TEST_P(OutputGrowthTest, GrowsInSteps) {
  const GrowthCase& c = GetParam();
  IniOutput output;
  output.resetOutput();
  size_t total = 0;
  char fill = 'a';
  std::string expected;
  for (size_t n : c.appends) {
    const std::string text(n, fill++);
    output.appendText(text.c_str());
    expected += text;
    total += n;
  }
  EXPECT_EQ(output.capacity(), c.capacity);
  EXPECT_EQ(output.length(), static_cast<int32_t>(total));
  EXPECT_EQ(toText(output.bytes()), expected);
}

// Capacity grows 100000 at a time until the text fits. 200001 bytes need two steps, to 200000 and
// then to 300000, while exactly 200000 bytes need one. An empty text leaves the first buffer as it
// is.
INSTANTIATE_TEST_SUITE_P(
    Steps, OutputGrowthTest,
    ::testing::Values(GrowthCase{"Exactly100000NoGrowth", {100000}, 100000},
                      GrowthCase{"FillsInPiecesExactly", {60000, 40000}, 100000},
                      GrowthCase{"OneByteMoreGrowsOnce", {100000, 1}, 200000},
                      GrowthCase{"Over100000GrowsOnce", {100001}, 200000},
                      GrowthCase{"Exactly200000GrowsOnce", {200000}, 200000},
                      GrowthCase{"Over200000GrowsTwice", {200001}, 300000},
                      GrowthCase{"EmptyText", {0}, 100000}),
    [](const auto& info) { return std::string(info.param.name); });

// The filler is 99988 bytes and "HMirror=1\r\n" adds 11, reaching 99999. The VMirror line would
// reach 100010, the step to 200000 is refused, and the whole line is left out, so the length stays
// 99999 and complete turns false. A one-byte append still fits, at exactly 100000.
TEST(IniOutputTest, FailedGrowthDropsWholeLines) {
  LimitedAllocator allocator;
  allocator.limit = 100000;  // the first buffer only
  IniOutput output;
  output.setReallocator(&LimitedAllocator::reallocate, &allocator);
  output.resetOutput();
  const std::string filler(100000 - 12, 'x');
  output.appendText(filler.c_str());
  output.writeKeyValue("HMirror", "1");  // 11 bytes: fits
  EXPECT_TRUE(output.complete());
  output.writeKeyValue("VMirror", "0");  // 11 more: needs growth, refused
  EXPECT_EQ(allocator.refused, 1);
  EXPECT_EQ(output.length(), 100000 - 1);
  EXPECT_EQ(output.capacity(), 100000);
  EXPECT_FALSE(output.complete());
  // Nothing of the dropped line arrived; a later line that fits still does.
  output.appendText("Z");
  EXPECT_EQ(output.length(), 100000);
  EXPECT_EQ(toText(output.bytes()), filler + "HMirror=1\r\nZ");
  // A new rendering starts complete again.
  output.resetOutput();
  EXPECT_TRUE(output.complete());
}

// 250000 bytes need two steps. The first, to 200000, is granted and kept; the second, to 300000,
// is refused, so none of the text is stored. The next 150000 bytes fit in the capacity already
// gained, but complete still reports the earlier loss.
TEST(IniOutputTest, FailedGrowthKeepsTheStepsThatSucceeded) {
  LimitedAllocator allocator;
  allocator.limit = 200000;
  IniOutput output;
  output.setReallocator(&LimitedAllocator::reallocate, &allocator);
  output.resetOutput();
  const std::string big(250000, 'b');
  output.appendText(big.c_str());
  EXPECT_EQ(output.length(), 0);
  EXPECT_EQ(output.capacity(), 200000);
  const std::string fits(150000, 'c');
  output.appendText(fits.c_str());
  EXPECT_EQ(output.length(), 150000);
  EXPECT_FALSE(output.complete());
}

// When even the first 100000-byte buffer is refused, the output has no buffer and capacity 0, and
// every write is dropped and marks it incomplete.
TEST(IniOutputTest, WithoutABufferEverythingIsDropped) {
  LimitedAllocator allocator;
  allocator.limit = 1;  // even the first buffer is refused
  IniOutput output;
  output.setReallocator(&LimitedAllocator::reallocate, &allocator);
  output.resetOutput();
  EXPECT_FALSE(output.hasBuffer());
  EXPECT_EQ(output.capacity(), 0);
  output.writeSection("DIALOG");
  EXPECT_EQ(output.length(), 0);
  EXPECT_TRUE(output.bytes().empty());
  EXPECT_FALSE(output.complete());
}

}  // namespace
}  // namespace qvf::test
