// The plug-in's settings: one record per TV channel plus the COMMON record,
// the current selection and its channel's name, Common mode, the settings
// window's position, and their load from and save to the settings file.
//
// Threads: the host may deliver frames (selectChannel, slot reads) on another
// thread than the one running the settings window (slot writes, Common mode,
// snapshots). Every operation that touches the lists, the index or the mode
// takes one lock; the three value slots of the working record are aligned
// 32-bit words read as atomics, so the per-frame path only compares one key
// and loads three words. Load and save read and render every record through
// a scratch record of their own, so a save leaves the working record as it
// was; load ends by making it the last record read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "settings/ini_file.h"
#include "settings/location.h"
#include "settings/mutex.h"
#include "settings/params.h"
#include "settings/record_list.h"
#include "settings/settings_os.h"

namespace qvf {

inline constexpr int kSlotHMirror = 0;
inline constexpr int kSlotVMirror = 1;
inline constexpr int kSlotInvColor = 2;

class SettingsStore {
 public:
  SettingsStore();
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Init: resolves the file's location, reads it and builds the record list;
  // no channel is selected afterwards. os must outlive the store's use. A
  // missing file is created empty; a file held by another process is retried
  // briefly (as the replace at Done); a file that exists but cannot be read
  // gives defaults and is then never written; so is one that memory ran out
  // while reading. Temporary files of saves whose process has ended are
  // removed; another running host's stay. When the file is missing and a
  // save that ended half-way left its temporary file or the old file's
  // second name, the settings come from those (the new text when it is
  // whole, else the old one) and the next save puts the file back. When the
  // file can neither be found nor created in the host's folder, a file at the
  // per-user location is read instead. Each load starts from empty lists.
  void loadSettings(SettingsOs& os, uintptr_t moduleInstance, const std::string& moduleBaseName,
                    uint32_t hostWord, ChannelExistsFn channelExists);
  // Done: renders the file and writes it when its text differs from the bytes
  // read at load. Before writing, the file is read again: where another
  // process has saved since the load, every value this session did not change
  // (a record, the window position, Common mode, DEFAULT) takes what the file
  // holds now, and records only that file knows are kept. A DEFAULT section
  // read at load is written back (after SETTINGS, before COMMON). The text
  // goes to a temporary file of this process (settings file + "." + pid +
  // ".tmp") beside the file a symbolic link names, which then replaces that
  // file, the old version kept as ".bak"; only a file held by another process
  // is retried (briefly), a read-only file ends the save at once. Where the
  // folder forbids creating the temporary file, or the file may be written
  // but not replaced, the file is rewritten in place instead; where neither
  // the host's folder nor a file in it can be written, the file goes to the
  // per-user location. On any failure the old file stays as it was. Nothing
  // is written when the file could not be read at load or the rendering lost
  // lines for lack of memory. Channel records are kept when channelExists
  // confirms them, for ids 1..4, and all of them when no callback was given.
  void saveSettings();

  // Makes the record of channelId current and keeps name (the host's text,
  // NUL-terminated; null reads as empty) as the current channel's name; 1
  // when another channel than the last one is now selected, 0 when it is the
  // same (nothing copied then, the name not even read).
  int selectChannel(int64_t channelId, const char* name = "");
  // A copy of the name given with the last change of channel (empty before
  // the first). Any thread: the settings window reads it on its own.
  std::string channelName() const;

  // Value slot 0..2 of the working record (HMirror, VMirror, InvColor; slot 3
  // reads 0). Read as an atomic word without the lock: the frame path.
  uint32_t slot(int index) const;
  // Writes slot 0..2 (other indexes are ignored).
  void setSlot(int index, uint32_t value);

  // Common mode on (nonzero, stored unchanged): every channel uses COMMON.

  void setCommonMode(int32_t value);
  int32_t isCommonMode() const;
  void getDialogPos(int32_t& x, int32_t& y) const;
  void setDialogPos(int32_t x, int32_t y);
  // The settings window's undo: a copy of the record list, and its return
  // (Common mode and the position are not part of it). Restoring without a
  // snapshot taken since the load does nothing.
  void takeSnapshot();
  void restoreSnapshot();

  // Full path of the settings file in use (empty before the first
  // resolution): the host's, or the per-user one it falls back to.
  std::string settingsPath() const;

  // Inspection, for tests and diagnostics: a copy of the record list, the
  // current index (-1 = none selected) and the working record.
  std::vector<SettingsRecord> recordList() const;
  int32_t currentIndex() const;
  SettingsRecord currentRecordCopy() const;
  // Allocation hook of the output text (see IniOutput); lets tests make the
  // rendering fail part-way.
  void setOutputReallocator(IniOutput::Reallocator reallocator, void* context);

  // Bounds of the waits for a file another process holds (the read at Init,
  // the replace at Done): this many attempts, with this pause in between.
  static constexpr int kReplaceAttempts = 10;
  static constexpr uint32_t kReplaceRetryMs = 50;

 private:
  // The working record <-> the record in force (entry 0 in Common mode, else
  // the selected entry; nothing when none is selected). Callers hold the lock.
  void loadCurrent();
  void storeCurrent();
  // Appends the header of a channel section: the id in signed decimal.
  void writeChannelSection(int64_t channelId);
  // Copies a record into / out of the working record, slot by slot as atomic
  // words (the frame thread reads the slots without the lock).
  void setCurrentRecord(const SettingsRecord& record);
  SettingsRecord getCurrentRecord() const;
  // What a settings file holds, as the store reads it.
  struct Content {
    int32_t dialogPosX = 0;
    int32_t dialogPosY = 0;
    int32_t commonMode = 0;
    bool hasDefaultSection = false;
    SettingsRecord defaultRecord{};
    RecordList records;  // entry 0: COMMON
    SettingsRecord lastRead{};
  };
  // Reads the fixed sections and the channel sections of image; false when
  // memory ran out before every record was listed.
  static bool readContent(IniImage& image, Content& out);
  // The save's own view: the values in force and the records the host
  // filter keeps.
  bool ownContent(Content& out);
  // Where the file on disk has changed since the load (changed), own becomes
  // the merge (see saveSettings); false when that failed for lack of memory.
  bool mergeWithFile(Content& own, bool& changed);
  // Renders content into the output text.
  void render(const Content& content);
  enum class WriteResult { Written, Failed, NoPlace };
  // Writes the rendered text to a temporary file beside path and puts it in
  // path's place, or rewrites path in place; the old file stays on any
  // failure. NoPlace: the folder forbids creating files and holds no file.
  WriteResult writeSettingsFile(const std::string& path);
  // The temporary file of process pid's save of target.
  static std::string temporaryPath(const std::string& target, uint32_t pid);
  // Temporary files beside path whose writer is gone: removed, or (when the
  // settings file is missing) read back into bytes and kept until the next
  // save has put the file back. True when bytes came from them.
  bool removeStaleTemporaryFiles(const std::string& path, std::vector<uint8_t>& bytes);

  mutable Mutex mutex_;
  alignas(8) SettingsRecord currentRecord_{};
  uintptr_t moduleInstance_ = 0;
  int32_t dialogPosX_ = 0;
  int32_t dialogPosY_ = 0;
  int32_t commonMode_ = 0;
  SettingsRecord defaultRecord_{};
  RecordList records_;
  RecordList snapshot_;
  int32_t currentIndex_ = -1;
  std::string channelName_;
  uint32_t hostWord_ = 0;
  ChannelExistsFn channelExists_ = nullptr;
  IniImage image_;
  IniOutput output_;
  SettingsLocation location_;
  SettingsOs* os_ = nullptr;
  // The file existed but could not be read at load: never overwrite it.
  bool fileUnreadable_ = false;
  // The file read at load had a DEFAULT section: saves keep it.
  bool hasDefaultSection_ = false;
  // restoreSnapshot has something to restore.
  bool snapshotTaken_ = false;
  // The file read and written: the host's, or the per-user one.
  std::string activePath_;
  // Where the settings go when the host's folder takes no file (empty: none).
  std::string fallbackRoot_, fallbackPath_;
  // The content as loaded, to tell this session's changes at save.
  Content loaded_;
  // The file was missing and its content came from a broken save's files,
  // which go once the next save has put the file back.
  bool restorePending_ = false;
  std::vector<std::string> leftovers_;
};

}  // namespace qvf
