#include "settings/settings_store.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace qvf {
namespace {

constexpr int32_t kNoDialogPos = -100;
constexpr int32_t kDefaultCommonMode = 1;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorSharingViolation = 32;

using Lock = std::lock_guard<Mutex>;

uint32_t loadSlot(const uint32_t& slot) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(slot)).load(std::memory_order_relaxed);
}

void storeSlot(uint32_t& slot, uint32_t value) {
  std::atomic_ref<uint32_t>(slot).store(value, std::memory_order_relaxed);
}

// Channels 1..4 are kept at save whatever the host says about them.
bool isReservedChannel(int64_t key) { return key >= 1 && key <= 4; }

}  // namespace

SettingsStore::SettingsStore() = default;

SettingsStore::~SettingsStore() = default;

void SettingsStore::setCurrentRecord(const SettingsRecord& record) {
  currentRecord_.key = record.key;
  for (int i = 0; i < 4; ++i) storeSlot(currentRecord_.slots[i], record.slots[i]);
}

SettingsRecord SettingsStore::getCurrentRecord() const {
  SettingsRecord record{};
  record.key = currentRecord_.key;
  for (int i = 0; i < 4; ++i) record.slots[i] = loadSlot(currentRecord_.slots[i]);
  return record;
}

void SettingsStore::loadCurrent() {
  if (commonMode_ != 0) {
    if (records_.count() > 0) setCurrentRecord(records_[0]);
  } else if (currentIndex_ >= 0 && currentIndex_ < records_.count()) {
    setCurrentRecord(records_[currentIndex_]);
  }
}

void SettingsStore::storeCurrent() {
  if (commonMode_ != 0) {
    if (records_.count() > 0) records_[0] = getCurrentRecord();
  } else if (currentIndex_ >= 0 && currentIndex_ < records_.count()) {
    records_[currentIndex_] = getCurrentRecord();
  }
}

void SettingsStore::loadSettings(SettingsOs& os, uintptr_t moduleInstance, const std::string& moduleBaseName,
                                 uint32_t hostWord, ChannelExistsFn channelExists) {
  Lock lock(mutex_);
  os_ = &os;
  moduleInstance_ = moduleInstance;
  hostWord_ = hostWord;
  channelExists_ = channelExists;
  resolveSettingsPath(os, moduleBaseName, location_);
  currentIndex_ = -1;
  // A load starts from empty lists, so a second Init within one module load
  // does not leave the first load's records in front of the file's.
  records_.resize(0);
  snapshot_.resize(0);
  snapshotTaken_ = false;
  fileUnreadable_ = false;

  image_.resetImage();
  if (!location_.settingsPath.empty()) {
    // A temporary file left behind by a host killed while saving.
    os.removeFile(location_.settingsPath + ".tmp");
    std::vector<uint8_t> bytes;
    switch (os.readWholeFile(location_.settingsPath, bytes)) {
      case FileRead::Ok:
        image_.setImage(std::move(bytes));
        break;
      case FileRead::Absent:
        break;
      case FileRead::Unreadable:
        // Running on defaults is fine; writing them over the user's file is not.
        fileUnreadable_ = true;
        break;
    }
  }

  readInt(image_, "DIALOG", "DlgWndPosX", dialogPosX_, kNoDialogPos);
  readInt(image_, "DIALOG", "DlgWndPosY", dialogPosY_, kNoDialogPos);

  // Every section is read into this record through the table and copied
  // from there; the working record is left alone until the end.
  SettingsRecord read{};
  const auto table = makeSettingsTable(read);

  readParams(image_, "DEFAULT", table.data(), kSettingsTableCount);
  defaultRecord_ = read;

  readInt(image_, "SETTINGS", "Common", commonMode_, kDefaultCommonMode);

  readParams(image_, "COMMON", table.data(), kSettingsTableCount);
  read.key = 0;
  records_.append(read);

  // Channel sections: every header after the one where the last successful
  // lookup left the mark, in file order. Each is read where it stands, so a
  // header with blanks inside its brackets neither misses its own keys nor
  // sends the scan elsewhere.
  std::string_view name;
  while (image_.nextSection(name)) {
    const int64_t key = parseInt64(name);
    if (key == 0) continue;  // fixed sections and names that are no number
    read.key = key;
    readParamsAtMark(image_, table.data(), kSettingsTableCount);
    records_.append(read);
  }

  // Until the first frame selects a channel, the working record holds the
  // last record read; in Common mode loadCurrent makes it COMMON's.
  setCurrentRecord(read);
  loadCurrent();
}

void SettingsStore::writeChannelSection(int64_t channelId) {
  char buffer[21];
  output_.writeSection(formatInt64(channelId, buffer));
}

void SettingsStore::saveSettings() {
  Lock lock(mutex_);
  output_.resetOutput();
  storeCurrent();

  output_.writeSection("DIALOG");
  writeInt(output_, "DlgWndPosX", dialogPosX_);
  writeInt(output_, "DlgWndPosY", dialogPosY_);

  output_.writeSection("SETTINGS");
  writeInt(output_, "Common", commonMode_);

  // Each record is rendered from this copy through the table; the working
  // record, which the frame thread reads, stays the selected channel's.
  SettingsRecord written{};
  const auto table = makeSettingsTable(written);

  output_.writeSection("COMMON");
  if (records_.count() > 0) written = records_[0];
  writeParams(output_, table.data(), kSettingsTableCount);

  for (int32_t i = 1; i < records_.count(); ++i) {
    const int64_t key = records_[i].key;
    // Without a callback there is nobody to deny a channel: all are kept.
    const bool hostKnows = channelExists_ == nullptr || channelExists_(key) != 0;
    if (!hostKnows && !isReservedChannel(key)) continue;
    writeChannelSection(key);
    written = records_[i];
    writeParams(output_, table.data(), kSettingsTableCount);
  }

  if (output_.length() == 0) return;
  const auto rendered = output_.bytes();
  const auto loaded = image_.bytes();
  if (std::equal(rendered.begin(), rendered.end(), loaded.begin(), loaded.end())) return;
  // A file that could not be read keeps what it holds; so does every file
  // when the rendering lost lines for lack of memory.
  if (fileUnreadable_ || !output_.complete()) return;
  writeSettingsFile();
}

void SettingsStore::writeSettingsFile() {
  if (os_ == nullptr || location_.settingsPath.empty()) return;
  const std::string& target = location_.settingsPath;
  const std::string temp = target + ".tmp";
  if (!os_->writeNewFile(temp, output_.bytes())) {
    os_->removeFile(temp);
    return;
  }
  // Scanners and indexers hold files open for a moment: retry those errors.
  for (int attempt = 1;; ++attempt) {
    const uint32_t error = os_->replaceFile(temp, target);
    if (error == 0) return;
    const bool transient = error == kErrorAccessDenied || error == kErrorSharingViolation;
    if (!transient || attempt >= kReplaceAttempts) break;
    os_->sleepMs(kReplaceRetryMs);
  }
  os_->removeFile(temp);
}

int SettingsStore::selectChannel(int64_t channelId, const char* name) {
  Lock lock(mutex_);
  // The per-frame path: same channel, nothing copied.
  if (currentIndex_ >= 0 && currentIndex_ < records_.count() && records_[currentIndex_].key == channelId) return 0;

  storeCurrent();
  currentIndex_ = -1;
  for (int32_t i = 0; i < records_.count(); ++i) {
    if (records_[i].key == channelId) {
      currentIndex_ = i;
      break;
    }
  }
  if (currentIndex_ < 0) {
    // A channel first seen: the DEFAULT values, also in Common mode.
    defaultRecord_.key = channelId;
    if (records_.append(defaultRecord_)) {
      currentIndex_ = records_.count() - 1;
      snapshot_.append(defaultRecord_);
    }
  }
  loadCurrent();
  channelName_.assign(name != nullptr ? name : "");
  return 1;
}

std::string SettingsStore::channelName() const {
  Lock lock(mutex_);
  return channelName_;
}

uint32_t SettingsStore::slot(int index) const {
  if (index < 0 || index > 3) return 0;
  return loadSlot(currentRecord_.slots[index]);
}

void SettingsStore::setSlot(int index, uint32_t value) {
  if (index < kSlotHMirror || index > kSlotInvColor) return;  // slot 3 stays 0
  Lock lock(mutex_);
  storeSlot(currentRecord_.slots[index], value);
}

void SettingsStore::setCommonMode(int32_t value) {
  Lock lock(mutex_);
  storeCurrent();
  commonMode_ = value;
  loadCurrent();
}

int32_t SettingsStore::isCommonMode() const {
  Lock lock(mutex_);
  return commonMode_;
}

void SettingsStore::getDialogPos(int32_t& x, int32_t& y) const {
  Lock lock(mutex_);
  x = dialogPosX_;
  y = dialogPosY_;
}

void SettingsStore::setDialogPos(int32_t x, int32_t y) {
  Lock lock(mutex_);
  dialogPosX_ = x;
  dialogPosY_ = y;
}

void SettingsStore::takeSnapshot() {
  Lock lock(mutex_);
  storeCurrent();
  snapshotTaken_ = snapshot_.copyFrom(records_);
}

void SettingsStore::restoreSnapshot() {
  Lock lock(mutex_);
  if (!snapshotTaken_) return;
  records_.copyFrom(snapshot_);
  if (currentIndex_ >= records_.count()) currentIndex_ = -1;
  loadCurrent();
}

std::string SettingsStore::settingsPath() const {
  Lock lock(mutex_);
  return location_.settingsPath;
}

std::vector<SettingsRecord> SettingsStore::recordList() const {
  Lock lock(mutex_);
  std::vector<SettingsRecord> list;
  list.reserve(static_cast<size_t>(records_.count()));
  for (int32_t i = 0; i < records_.count(); ++i) list.push_back(records_[i]);
  return list;
}

int32_t SettingsStore::currentIndex() const {
  Lock lock(mutex_);
  return currentIndex_;
}

SettingsRecord SettingsStore::currentRecordCopy() const {
  Lock lock(mutex_);
  return getCurrentRecord();
}

void SettingsStore::setOutputReallocator(IniOutput::Reallocator reallocator, void* context) {
  Lock lock(mutex_);
  output_.setReallocator(reallocator, context);
}

}  // namespace qvf
