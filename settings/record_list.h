// One channel's settings and the growable list that holds them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvf {

// The unit of settings, always copied whole. key is the host's channel id
// (0 for the COMMON record); slots 0..2 are HMirror, VMirror, InvColor
// (nonzero = on); slot 3 maps to no key and stays 0.
struct SettingsRecord {
  int64_t key;
  uint32_t slots[4];
};
static_assert(sizeof(SettingsRecord) == 24);
static_assert(offsetof(SettingsRecord, slots) == 8);

// Growable array of records. The first allocation holds exactly the count
// needed; a later growth adds one eighth of the current count, at least 4 and
// at most 1024 entries, or as many as needed if that is more. Entries exposed
// by a resize are zero; resizing to 0 frees the storage. Operations that must
// allocate return false, with the list unchanged, when allocation fails.
class RecordList {
 public:
  RecordList() = default;
  ~RecordList();
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;

  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  SettingsRecord& operator[](int32_t index) { return items_[index]; }
  const SettingsRecord& operator[](int32_t index) const { return items_[index]; }

  bool resize(int32_t newCount);
  bool append(const SettingsRecord& record);
  // Resizes to the source's count and copies entry by entry.
  bool copyFrom(const RecordList& source);

 private:
  bool reserveFor(int32_t needed);

  SettingsRecord* items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

}  // namespace qvf
