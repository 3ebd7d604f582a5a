// RecordList: growth rule, zero-filled resize, copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "settings/record_list.h"

namespace qvf::test {
namespace {

SettingsRecord recordWithKey(int64_t key) {
  SettingsRecord record{};
  record.key = key;
  record.slots[0] = static_cast<uint32_t>(key & 1);
  return record;
}

TEST(RecordListTest, AppendGrowsByAnEighthWithinFourAnd1024) {
  RecordList list;
  std::vector<int32_t> capacities;  // capacity after each growth
  int32_t last = 0;
  for (int32_t i = 0; i < 20000; ++i) {
    ASSERT_TRUE(list.append(recordWithKey(i)));
    if (list.capacity() != last) {
      // Growth happens exactly when the list is full.
      EXPECT_EQ(i, last) << "grew before the storage was full";
      const int32_t count = i;  // entries before this append
      const int32_t expected = last == 0 ? 1 : last + std::clamp(count / 8, 4, 1024);
      EXPECT_EQ(list.capacity(), expected) << "at count " << count;
      last = list.capacity();
      capacities.push_back(last);
    }
  }
  EXPECT_EQ(list.count(), 20000);
  // First allocation exactly one entry; then steps of 4 while count < 40, ...
  ASSERT_GE(capacities.size(), 4u);
  EXPECT_EQ(capacities[0], 1);
  EXPECT_EQ(capacities[1], 5);
  EXPECT_EQ(capacities[2], 9);
  for (int32_t i = 0; i < list.count(); ++i) ASSERT_EQ(list[i].key, i);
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
