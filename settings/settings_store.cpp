#include "settings/settings_store.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <utility>

namespace qvf {
namespace {

constexpr int32_t kNoDialogPos = -100;
constexpr int32_t kDefaultCommonMode = 1;
constexpr const char* kDefaultSection = "DEFAULT";
// Name endings of the files beside the settings file.
constexpr const char* kTempSuffix = ".tmp";
constexpr const char* kBackupSuffix = ".bak";
// A save's temporary file, and the old file's second name on its way to the
// backup (see SettingsOs::replaceFile).
constexpr const char* kTempSuffixes[] = {".tmp", ".tmp.bak"};
constexpr size_t kMaxPidDigits = 10;

using Lock = std::lock_guard<Mutex>;

uint32_t loadSlot(const uint32_t& slot) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(slot)).load(std::memory_order_relaxed);
}

void storeSlot(uint32_t& slot, uint32_t value) {
  std::atomic_ref<uint32_t>(slot).store(value, std::memory_order_relaxed);
}

// Channels 1..4 are kept at save whatever the host says about them.
bool isReservedChannel(int64_t key) { return key >= 1 && key <= 4; }

// Runs attempt until it gives something other than a sharing refusal, at most
// SettingsStore::kReplaceAttempts times with a pause in between: scanners,
// indexers and another instance hold the file only for a moment. Any other
// refusal (a read-only file, access denied) ends at once.
template <class Attempt, class Result>
Result retryWhileShared(SettingsOs& os, Attempt attempt, Result shared) {
  for (int round = 1;; ++round) {
    const Result result = attempt();
    if (result != shared || round >= SettingsStore::kReplaceAttempts) return result;
    os.sleepMs(SettingsStore::kReplaceRetryMs);
  }
}

// "C:\x\name" -> folder "C:\x\" and name "name".
void splitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('\\');
  folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process id in a temporary file's name between prefix and suffix; false
// when that part is not a plain decimal number.
bool pidInName(const std::string& name, size_t prefixSize, size_t suffixSize, uint32_t& pid) {
  const std::string digits = name.substr(prefixSize, name.size() - prefixSize - suffixSize);
  if (digits.empty() || digits.size() > kMaxPidDigits) return false;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  pid = static_cast<uint32_t>(value);
  return true;
}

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
  // Until the whole file has been read into the lists (an allocation may fail
  // on the way), a save would write a part of it over the whole.
  fileUnreadable_ = true;
  bool unreadable = false;
  bool complete = true;

  image_.resetImage();
  if (!location_.settingsPath.empty()) {
    removeStaleTemporaryFiles();
    std::vector<uint8_t> bytes;
    const FileRead read = retryWhileShared(
        os, [&] { return os.readWholeFile(location_.settingsPath, bytes); }, FileRead::Locked);
    switch (read) {
      case FileRead::Ok:
        image_.setImage(std::move(bytes));
        break;
      case FileRead::Absent:
        break;
      case FileRead::Locked:  // held for longer than a moment
      case FileRead::Unreadable:
        // Running on defaults is fine; writing them over the user's file is not.
        unreadable = true;
        break;
    }
  }

  readInt(image_, "DIALOG", "DlgWndPosX", dialogPosX_, kNoDialogPos);
  readInt(image_, "DIALOG", "DlgWndPosY", dialogPosY_, kNoDialogPos);

  // Every section is read into this record through the table and copied
  // from there; the working record is left alone until the end.
  SettingsRecord read{};
  const auto table = makeSettingsTable(read);

  // Looking the section up first leaves the mark where readParams would.
  hasDefaultSection_ = image_.findSection(kDefaultSection);
  readParams(image_, kDefaultSection, table.data(), kSettingsTableCount);
  defaultRecord_ = read;

  readInt(image_, "SETTINGS", "Common", commonMode_, kDefaultCommonMode);

  readParams(image_, "COMMON", table.data(), kSettingsTableCount);
  read.key = 0;
  complete = records_.append(read) && complete;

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
    complete = records_.append(read) && complete;
  }
  fileUnreadable_ = unreadable || !complete;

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

  // A DEFAULT section the user wrote stays, before COMMON: the channel scan
  // starts after COMMON and never sees it.
  if (hasDefaultSection_) {
    output_.writeSection(kDefaultSection);
    written = defaultRecord_;
    writeParams(output_, table.data(), kSettingsTableCount);
  }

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
  SettingsOs& os = *os_;
  // Through a symbolic link to the file it names: the link stays a link.
  const std::string target = os.resolveLinks(location_.settingsPath);
  // A read-only file is the user's word: no retry, nothing written first.
  if (os.isReadOnlyFile(target)) return;
  const std::string temp = temporaryPath(target, os.currentProcessId());
  const std::string backup = target + kBackupSuffix;
  const std::span<const uint8_t> bytes = output_.bytes();
  const uint32_t written = os.writeNewFile(temp, bytes);
  if (written != 0) {
    os.removeFile(temp);
    // A folder that forbids creating files may still let the user write the
    // file itself: rewrite it in place (the old bytes are put back on failure).
    if (written == kOsErrorAccessDenied || written == kOsErrorWriteProtect) {
      retryWhileShared(os, [&] { return os.rewriteInPlace(target, bytes); }, kOsErrorSharingViolation);
    }
    return;
  }
  uint32_t replaced = 0;
  try {
    replaced = retryWhileShared(
        os, [&] { return os.replaceFile(temp, target, backup); }, kOsErrorSharingViolation);
  } catch (...) {
    // Out of memory before anything was renamed: the temporary file goes.
    os.removeFile(temp);
    throw;
  }
  if (replaced != 0) os.removeFile(temp);
}

std::string SettingsStore::temporaryPath(const std::string& target, uint32_t pid) {
  return target + "." + std::to_string(pid) + kTempSuffix;
}

void SettingsStore::removeStaleTemporaryFiles() {
  SettingsOs& os = *os_;
  // The one temporary name of earlier versions, which no running save of
  // this version uses.
  os.removeFile(location_.settingsPath + kTempSuffix);
  std::string folder, name;
  splitPath(os.resolveLinks(location_.settingsPath), folder, name);
  const std::string prefix = name + ".";
  const uint32_t self = os.currentProcessId();
  for (const char* suffix : kTempSuffixes) {
    for (const std::string& found : os.listFiles(folder, prefix, suffix)) {
      uint32_t pid = 0;
      if (!pidInName(found, prefix.size(), std::char_traits<char>::length(suffix), pid)) continue;
      // This process saves only under the lock held here; another one may be
      // saving right now, and its file stays until it has ended.
      if (pid == self || !os.writerAlive(pid, folder + found)) os.removeFile(folder + found);
    }
  }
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
