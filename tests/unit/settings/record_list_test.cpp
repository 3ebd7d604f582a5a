// RecordList: growth rule, zero-filled resize, copies.
#include <gtest/gtest.h>

#include <iterator>

#include "settings/record_list.h"

namespace qvf::test {
namespace {

SettingsRecord recordWithKey(int64_t key) {
  SettingsRecord record{};
  record.key = key;
  record.slots[0] = static_cast<uint32_t>(key & 1);
  return record;
}

// Capacity after a number of appends to an empty list, worked out by hand:
// exactly 1 at first, then +4 while an eighth of the count is under 4
// (up to 41), then +count/8.
struct GrowthRow {
  int32_t appends;
  int32_t capacity;
};
constexpr GrowthRow kGrowthRows[] = {
    {1, 1},   {2, 5},   {5, 5},   {6, 9},   {9, 9},   {10, 13}, {33, 33}, {34, 37},
    {37, 37}, {38, 41}, {41, 41}, {42, 46}, {46, 46}, {47, 51}, {52, 57}, {58, 64},
    {64, 64}, {65, 72},
};

TEST(RecordListTest, AppendGrowsByAnEighthWithinFourAnd1024) {
  RecordList list;
  int32_t last = 0;
  size_t row = 0;
  for (int32_t i = 0; i < 20000; ++i) {
    ASSERT_TRUE(list.append(recordWithKey(i)));
    if (list.capacity() != last) {
      // Growth happens exactly when the list is full.
      EXPECT_EQ(i, last) << "grew before the storage was full";
      last = list.capacity();
    }
    if (row < std::size(kGrowthRows) && kGrowthRows[row].appends == i + 1) {
      EXPECT_EQ(list.capacity(), kGrowthRows[row].capacity) << "after " << i + 1 << " appends";
      ++row;
    }
  }
  EXPECT_EQ(row, std::size(kGrowthRows));
  EXPECT_EQ(list.count(), 20000);
  for (int32_t i = 0; i < list.count(); ++i) ASSERT_EQ(list[i].key, i);
}

TEST(RecordListTest, GrowthStepStopsAt1024) {
  // A full list of the given count (first allocation: exactly that count),
  // then one append.
  struct Row {
    int32_t full;
    int32_t capacity;
  };
  for (const Row& row : {Row{8184, 9207}, Row{8191, 9214}, Row{8192, 9216}, Row{9000, 10024}}) {
    SCOPED_TRACE(row.full);
    RecordList list;
    ASSERT_TRUE(list.resize(row.full));
    ASSERT_EQ(list.capacity(), row.full);
    ASSERT_TRUE(list.append(recordWithKey(1)));
    EXPECT_EQ(list.capacity(), row.capacity);
  }
}

TEST(RecordListTest, ResizeZeroFillsAndFrees) {
  RecordList list;
  ASSERT_TRUE(list.resize(3));
  EXPECT_EQ(list.capacity(), 3);  // first allocation: exactly the count
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i].key, 0);
    EXPECT_EQ(list[i].slots[0] | list[i].slots[1] | list[i].slots[2] | list[i].slots[3], 0u);
    list[i] = recordWithKey(i + 10);
    list[i].slots[3] = 7;
  }
  ASSERT_TRUE(list.resize(2));
  ASSERT_TRUE(list.resize(4));  // within capacity 3? no: grows by the step
  EXPECT_EQ(list.capacity(), 7);
  EXPECT_EQ(list[1].key, 11);
  EXPECT_EQ(list[2].key, 0) << "exposed entries are zero";
  EXPECT_EQ(list[2].slots[3], 0u);
  ASSERT_TRUE(list.resize(100));
  EXPECT_EQ(list.capacity(), 100) << "the needed count when larger than the step";
  ASSERT_TRUE(list.resize(0));
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.capacity(), 0);
  ASSERT_TRUE(list.append(recordWithKey(5)));
  EXPECT_EQ(list.capacity(), 1);
}

TEST(RecordListTest, CopyFromMatchesTheSource) {
  RecordList source;
  RecordList target;
  for (int64_t key : {0, 5, -7, 105}) ASSERT_TRUE(source.append(recordWithKey(key)));
  for (int64_t key : {1, 2, 3, 4, 6, 8}) ASSERT_TRUE(target.append(recordWithKey(key)));
  ASSERT_TRUE(target.copyFrom(source));
  ASSERT_EQ(target.count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(target[i].key, source[i].key);
    EXPECT_EQ(target[i].slots[0], source[i].slots[0]);
  }
  RecordList empty;
  ASSERT_TRUE(target.copyFrom(empty));
  EXPECT_EQ(target.count(), 0);
}

TEST(RecordListTest, AppendingAnEntryOfTheSameList) {
  RecordList list;
  ASSERT_TRUE(list.append(recordWithKey(42)));
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(list.append(list[0]));  // storage moves meanwhile
  for (int32_t i = 0; i < list.count(); ++i) EXPECT_EQ(list[i].key, 42);
}

}  // namespace
}  // namespace qvf::test
