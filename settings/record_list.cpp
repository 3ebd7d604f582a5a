/*
 * Keeps the records in one malloc/realloc block: resize and append grow it through reserveFor, and
 * copyFrom goes through resize, so a failed allocation returns false before count_ or items_
 * change.
 */
#include "settings/record_list.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qvf {

RecordList::~RecordList() { std::free(items_); }

bool RecordList::reserveFor(int32_t needed) {
  if (needed <= capacity_) return true;
  int32_t newCapacity = needed;
  if (items_ != nullptr) {
    // Example: count 40, capacity 40, needed 41 gives step clamp(5, 4, 1024) = 5 and a new
    // capacity of max(41, 45) = 45.
    const int32_t step = std::clamp(count_ / 8, 4, 1024);
    newCapacity = std::max(needed, capacity_ + step);
  }
  // On failure realloc leaves the old block allocated, so the list keeps its entries.
  void* block = std::realloc(items_, static_cast<size_t>(newCapacity) * sizeof(SettingsRecord));
  if (block == nullptr) return false;
  items_ = static_cast<SettingsRecord*>(block);
  capacity_ = newCapacity;
  return true;
}

bool RecordList::resize(int32_t newCount) {
  if (newCount <= 0) {
    std::free(items_);
    items_ = nullptr;
    count_ = 0;
    capacity_ = 0;
    return true;
  }
  if (!reserveFor(newCount)) return false;
  if (newCount > count_) {
    // Only entries past the old count are zeroed, so growing after a shrink shows zeros, not the
    // old records.
    std::memset(items_ + count_, 0, static_cast<size_t>(newCount - count_) * sizeof(SettingsRecord));
  }
  count_ = newCount;
  return true;
}

bool RecordList::append(const SettingsRecord& record) {
  const SettingsRecord copy = record;  // record may live in this list's storage
  if (count_ == INT32_MAX || !reserveFor(count_ + 1)) return false;
  items_[count_] = copy;
  ++count_;
  return true;
}

bool RecordList::copyFrom(const RecordList& source) {
  if (&source == this) return true;
  if (!resize(source.count_)) return false;
  for (int32_t i = 0; i < source.count_; ++i) items_[i] = source.items_[i];
  return true;
}

}  // namespace qvf
