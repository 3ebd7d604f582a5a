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

bool SettingsStore::readContent(IniImage& image, Content& out) {
  readInt(image, "DIALOG", "DlgWndPosX", out.dialogPosX, kNoDialogPos);
  readInt(image, "DIALOG", "DlgWndPosY", out.dialogPosY, kNoDialogPos);

  // Every section is read into this record through the table and copied
  // from there.
  SettingsRecord read{};
  const auto table = makeSettingsTable(read);

  // Looking the section up first leaves the mark where readParams would.
  out.hasDefaultSection = image.findSection(kDefaultSection);
  readParams(image, kDefaultSection, table.data(), kSettingsTableCount);
  out.defaultRecord = read;

  readInt(image, "SETTINGS", "Common", out.commonMode, kDefaultCommonMode);

  out.records.resize(0);
  readParams(image, "COMMON", table.data(), kSettingsTableCount);
  read.key = 0;
  bool complete = out.records.append(read);

  // Channel sections: every header after the one where the last successful
  // lookup left the mark, in file order. Each is read where it stands, so a
  // header with blanks inside its brackets neither misses its own keys nor
  // sends the scan elsewhere.
  std::string_view name;
  while (image.nextSection(name)) {
    const int64_t key = parseInt64(name);
    if (key == 0) continue;  // fixed sections and names that are no number
    read.key = key;
    readParamsAtMark(image, table.data(), kSettingsTableCount);
    complete = out.records.append(read) && complete;
  }
  out.lastRead = read;
  return complete;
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
  restorePending_ = false;
  leftovers_.clear();
  activePath_ = location_.settingsPath;
  fallbackRoot_.clear();
  fallbackPath_.clear();

  image_.resetImage();
  if (!activePath_.empty()) {
    std::vector<uint8_t> bytes;
    if (removeStaleTemporaryFiles(activePath_, bytes)) {
      restorePending_ = true;
      image_.setImage(std::move(bytes));
    } else {
      FileRead read = retryWhileShared(
          os, [&] { return os.readWholeFile(activePath_, bytes); }, FileRead::Locked);
      if (read == FileRead::Absent) {
        // The host's folder takes no file (a protected install folder): the
        // settings live in the per-user folder instead, as far as a file there
        // exists already; the first save makes one.
        std::string root, dir;
        if (perUserSettingsDir(os, location_, root, dir) && dir != location_.settingsDir) {
          const std::string perUser = dir + location_.settingsFileName;
          if (removeStaleTemporaryFiles(perUser, bytes)) {
            activePath_ = perUser;
            restorePending_ = true;
            read = FileRead::Ok;
          } else if (os.pathExists(perUser)) {
            activePath_ = perUser;
            read = retryWhileShared(os, [&] { return os.readWholeFile(activePath_, bytes); }, FileRead::Locked);
          } else {
            fallbackRoot_ = root;
            fallbackPath_ = perUser;
          }
        }
      }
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
  }

  const bool complete = readContent(image_, loaded_);
  dialogPosX_ = loaded_.dialogPosX;
  dialogPosY_ = loaded_.dialogPosY;
  commonMode_ = loaded_.commonMode;
  hasDefaultSection_ = loaded_.hasDefaultSection;
  defaultRecord_ = loaded_.defaultRecord;
  const bool listed = records_.copyFrom(loaded_.records);
  fileUnreadable_ = unreadable || !complete || !listed;

  // Until the first frame selects a channel, the working record holds the
  // last record read; in Common mode loadCurrent makes it COMMON's.
  setCurrentRecord(loaded_.lastRead);
  loadCurrent();
}

void SettingsStore::writeChannelSection(int64_t channelId) {
  char buffer[21];
  output_.writeSection(formatInt64(channelId, buffer));
}

bool SettingsStore::ownContent(Content& out) {
  out.dialogPosX = dialogPosX_;
  out.dialogPosY = dialogPosY_;
  out.commonMode = commonMode_;
  out.hasDefaultSection = hasDefaultSection_;
  out.defaultRecord = defaultRecord_;
  if (!out.records.resize(0)) return false;
  for (int32_t i = 0; i < records_.count(); ++i) {
    const int64_t key = records_[i].key;
    if (i > 0) {
      // Without a callback there is nobody to deny a channel: all are kept.
      const bool hostKnows = channelExists_ == nullptr || channelExists_(key) != 0;
      if (!hostKnows && !isReservedChannel(key)) continue;
    }
    if (!out.records.append(records_[i])) return false;
  }
  return true;
}

namespace {

bool sameValues(const SettingsRecord& a, const SettingsRecord& b) {
  return a.slots[0] == b.slots[0] && a.slots[1] == b.slots[1] && a.slots[2] == b.slots[2] && a.slots[3] == b.slots[3];
}

// Index of the n-th (from 0) record with key in list, from entry 1; -1 when
// there is none.
int32_t nthWithKey(const RecordList& list, int64_t key, int n) {
  for (int32_t i = 1; i < list.count(); ++i) {
    if (list[i].key == key && n-- == 0) return i;
  }
  return -1;
}

}  // namespace

bool SettingsStore::mergeWithFile(Content& own, bool& changed) {
  changed = false;
  SettingsOs& os = *os_;
  std::vector<uint8_t> bytes;
  if (retryWhileShared(os, [&] { return os.readWholeFile(activePath_, bytes); }, FileRead::Locked) != FileRead::Ok) {
    return true;
  }
  // The file as loaded, or no file to speak of: nothing to take over.
  const auto loadedBytes = image_.bytes();
  if (bytes.empty() || std::equal(bytes.begin(), bytes.end(), loadedBytes.begin(), loadedBytes.end())) return true;
  changed = true;
  IniImage image;
  image.setImage(std::move(bytes));
  Content now;
  // A file not read whole for lack of memory: no merge, and no write over it.
  if (!readContent(image, now)) return false;

  // Values this session left as loaded take the file's current ones.
  if (dialogPosX_ == loaded_.dialogPosX && dialogPosY_ == loaded_.dialogPosY) {
    own.dialogPosX = now.dialogPosX;
    own.dialogPosY = now.dialogPosY;
  }
  if (commonMode_ == loaded_.commonMode) own.commonMode = now.commonMode;
  if (hasDefaultSection_ == loaded_.hasDefaultSection && sameValues(defaultRecord_, loaded_.defaultRecord)) {
    own.hasDefaultSection = now.hasDefaultSection;
    own.defaultRecord = now.defaultRecord;
  }

  // Records: own holds the records the host filter kept, in list order. Each
  // one this session left as loaded takes the values of the same record in
  // the file now (the n-th section of its key, as duplicates are kept); one
  // the file no longer holds keeps its values.
  RecordList merged;
  int32_t ownIndex = 0;
  for (int32_t i = 0; i < records_.count() && ownIndex < own.records.count(); ++i) {
    if (records_[i].key != own.records[ownIndex].key) continue;  // dropped by the host filter
    SettingsRecord record = own.records[ownIndex++];
    const bool loadedAsIs = i < loaded_.records.count() && sameValues(record, loaded_.records[i]);
    if (loadedAsIs) {
      if (i == 0) {
        record = now.records[0];
      } else {
        int occurrence = 0;
        for (int32_t j = 1; j < i; ++j) occurrence += loaded_.records[j].key == record.key ? 1 : 0;
        const int32_t at = nthWithKey(now.records, record.key, occurrence);
        if (at >= 0) record = now.records[at];
      }
    }
    if (!merged.append(record)) return false;
  }
  // Channels another host met and saved: kept as that host wrote them.
  for (int32_t j = 1; j < now.records.count(); ++j) {
    const int64_t key = now.records[j].key;
    bool known = false;
    for (int32_t i = 1; i < records_.count() && !known; ++i) known = records_[i].key == key;
    if (!known && !merged.append(now.records[j])) return false;
  }
  return own.records.copyFrom(merged);
}

void SettingsStore::render(const Content& content) {
  output_.resetOutput();
  output_.writeSection("DIALOG");
  writeInt(output_, "DlgWndPosX", content.dialogPosX);
  writeInt(output_, "DlgWndPosY", content.dialogPosY);

  output_.writeSection("SETTINGS");
  writeInt(output_, "Common", content.commonMode);

  // Each record is rendered from this copy through the table; the working
  // record, which the frame thread reads, stays the selected channel's.
  SettingsRecord written{};
  const auto table = makeSettingsTable(written);

  // A DEFAULT section the user wrote stays, before COMMON: the channel scan
  // starts after COMMON and never sees it.
  if (content.hasDefaultSection) {
    output_.writeSection(kDefaultSection);
    written = content.defaultRecord;
    writeParams(output_, table.data(), kSettingsTableCount);
  }

  output_.writeSection("COMMON");
  if (content.records.count() > 0) written = content.records[0];
  writeParams(output_, table.data(), kSettingsTableCount);

  for (int32_t i = 1; i < content.records.count(); ++i) {
    writeChannelSection(content.records[i].key);
    written = content.records[i];
    writeParams(output_, table.data(), kSettingsTableCount);
  }
}

void SettingsStore::saveSettings() {
  Lock lock(mutex_);
  storeCurrent();
  Content own;
  const bool listed = ownContent(own);
  render(own);

  if (output_.length() == 0) return;
  const auto rendered = output_.bytes();
  const auto loaded = image_.bytes();
  // Nothing of ours changed: the file stays untouched (unless it has to be
  // put back after a broken save).
  if (!restorePending_ && std::equal(rendered.begin(), rendered.end(), loaded.begin(), loaded.end())) return;
  // A file that could not be read keeps what it holds; so does every file
  // when the rendering lost lines for lack of memory.
  if (fileUnreadable_ || !listed || !output_.complete() || os_ == nullptr || activePath_.empty()) return;
  if (!restorePending_) {
    bool changed = false;
    if (!mergeWithFile(own, changed)) return;
    if (changed) {
      render(own);
      if (!output_.complete()) return;
    }
  }

  WriteResult result = writeSettingsFile(activePath_);
  if (result == WriteResult::NoPlace && !fallbackPath_.empty()) {
    // Neither the host's folder nor a file in it takes the settings: the
    // per-user folder does, and later loads find them there.
    createFoldersBelow(*os_, fallbackRoot_, fallbackPath_.substr(0, fallbackPath_.rfind('\\') + 1));
    result = writeSettingsFile(fallbackPath_);
    if (result == WriteResult::Written) {
      activePath_ = fallbackPath_;
      fallbackPath_.clear();
    }
  }
  if (result == WriteResult::Written && restorePending_) {
    restorePending_ = false;
    for (const std::string& leftover : leftovers_) os_->removeFile(leftover);
    leftovers_.clear();
  }
}

SettingsStore::WriteResult SettingsStore::writeSettingsFile(const std::string& path) {
  SettingsOs& os = *os_;
  // Through a symbolic link to the file it names: the link stays a link.
  const std::string target = os.resolveLinks(path);
  // A read-only file is the user's word: no retry, nothing written first.
  if (os.isReadOnlyFile(target)) return WriteResult::Failed;
  const std::string temp = temporaryPath(target, os.currentProcessId());
  const std::string backup = target + kBackupSuffix;
  const std::span<const uint8_t> bytes = output_.bytes();
  const auto inPlace = [&] {
    return retryWhileShared(os, [&] { return os.rewriteInPlace(target, bytes); }, kOsErrorSharingViolation) == 0
               ? WriteResult::Written
               : WriteResult::Failed;
  };
  const uint32_t written = os.writeNewFile(temp, bytes);
  if (written != 0) {
    os.removeFile(temp);
    // A folder that forbids creating files may still let the user write the
    // file itself: rewrite it in place (the old bytes are put back on failure).
    if (written == kOsErrorAccessDenied || written == kOsErrorWriteProtect || written == kOsErrorPathNotFound) {
      if (!os.pathExists(target)) return WriteResult::NoPlace;
      return inPlace();
    }
    return WriteResult::Failed;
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
  if (replaced == 0) return WriteResult::Written;
  os.removeFile(temp);
  // Access denied to a file that is not read-only: the user may write it but
  // not rename over it (Write without Modify rights).
  return replaced == kOsErrorAccessDenied ? inPlace() : WriteResult::Failed;
}

std::string SettingsStore::temporaryPath(const std::string& target, uint32_t pid) {
  return target + "." + std::to_string(pid) + kTempSuffix;
}

namespace {

// A text the store wrote and flushed whole: it starts with a header, holds
// no NUL byte (the tail of a file cut off on FAT may read as zeros) and ends
// with a line end.
bool isWholeText(const std::vector<uint8_t>& bytes) {
  return !bytes.empty() && bytes.front() == '[' && bytes.back() == '\n' &&
         std::find(bytes.begin(), bytes.end(), uint8_t{0}) == bytes.end();
}

}  // namespace

bool SettingsStore::removeStaleTemporaryFiles(const std::string& path, std::vector<uint8_t>& bytes) {
  SettingsOs& os = *os_;
  // The one temporary name of earlier versions, which no running save of
  // this version uses.
  os.removeFile(path + kTempSuffix);
  std::string folder, name;
  const std::string target = os.resolveLinks(path);
  splitPath(target, folder, name);
  const std::string prefix = name + ".";
  const uint32_t self = os.currentProcessId();
  // Files of saves that ended: the new text (.tmp) and the old file's second
  // name (.tmp.bak), of each writer.
  std::vector<std::string> newTexts, oldTexts;
  for (const char* suffix : kTempSuffixes) {
    const bool second = std::char_traits<char>::length(suffix) != std::char_traits<char>::length(kTempSuffix);
    for (const std::string& found : os.listFiles(folder, prefix, suffix)) {
      uint32_t pid = 0;
      if (!pidInName(found, prefix.size(), std::char_traits<char>::length(suffix), pid)) continue;
      // This process saves only under the lock held here; another one may be
      // saving right now, and its files stay until it has ended. The old
      // file's second name carries the old file's time, so only the process
      // itself tells; the new text's time guards against a reused id.
      const bool running = pid != self && (second ? os.processRunning(pid) : os.writerAlive(pid, folder + found));
      if (!running) (second ? oldTexts : newTexts).push_back(folder + found);
    }
  }
  // The settings file is gone while a save's files are there: the save was
  // cut between removing the old file and naming the new one (a file system
  // without an atomic replace). The settings come from those files.
  bool restored = false;
  if (!os.pathExists(target) && !(newTexts.empty() && oldTexts.empty())) {
    for (const auto* list : {&newTexts, &oldTexts}) {
      for (const std::string& file : *list) {
        if (restored) break;
        std::vector<uint8_t> read;
        if (os.readWholeFile(file, read) != FileRead::Ok) continue;
        if (list == &newTexts && !isWholeText(read)) continue;
        bytes = std::move(read);
        restored = true;
      }
    }
    if (restored) {
      leftovers_ = newTexts;
      leftovers_.insert(leftovers_.end(), oldTexts.begin(), oldTexts.end());
      return true;
    }
    return false;  // none of them readable: kept, for the user to find
  }
  for (const auto* list : {&newTexts, &oldTexts}) {
    for (const std::string& file : *list) os.removeFile(file);
  }
  return false;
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
  return activePath_;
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
