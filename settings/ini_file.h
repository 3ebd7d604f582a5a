// The settings file's INI-style text: IniImage reads the file as it was loaded,
// IniOutput renders the whole new file before it is written in one piece.
//
// Syntax (both directions):
//  - 8-bit bytes, no encoding conversion. White space is 0x09..0x0D and 0x20.
//  - A UTF-8 byte order mark (EF BB BF) at the very start is not part of the
//    text: the reader drops it, the writer never writes one.
//  - A line runs up to the next CR or LF; that byte ends it, and so does the
//    byte right after it when that one is also a CR or an LF (CR LF, LF CR,
//    CR CR and LF LF each end exactly one line).
//  - A header is a line that, trimmed, begins with "[" and ends with "]".
//  - The key lines of a section follow its header up to the next line whose
//    first non-blank byte is "[" (well-formed header or not). Lines above the
//    first header belong to no section.
//  - A key line holds "="; its key is the text before the first "=" with
//    trailing blanks removed, its value everything after it, unchanged.
//  - Names and keys compare byte for byte, case-sensitively.
//  - The writer ends every line with CR LF, the last one included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace qvf {

// True for the white-space bytes of the settings text: 0x09..0x0D and 0x20.
constexpr bool isIniSpace(unsigned char c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }
std::string_view trimIniLeft(std::string_view text);
std::string_view trimIniRight(std::string_view text);
std::string_view trimIni(std::string_view text);

// The whole settings file as read at load, with a read cursor and the
// current-section mark (start of the header line found last). Lookups scan
// the lines in place; the cursor and the mark always stand at line starts.
// Not thread-safe: the settings store calls it under its own lock.
class IniImage {
 public:
  // Releases the bytes; size, cursor and mark become 0.
  void resetImage();
  // Takes the whole file, without a leading UTF-8 byte order mark; cursor and
  // mark are 0 afterwards. A file larger than a signed 32-bit size can
  // describe is not taken (no image).
  void setImage(std::vector<uint8_t> bytes);

  // Delivers the next line (without its terminator) and moves the cursor past
  // it; false at the end of the text. A last line without terminator is
  // delivered too, and the cursor then stands at the end of the text.
  bool readLine(std::string_view& line);
  // Finds the header "[name]" (name trimmed), searching cyclically from the
  // mark: the line at the mark first, to the end, then from the top back to
  // the mark. On success the mark stands at the header and the cursor at the
  // line after it; otherwise the mark is unchanged and the cursor at the mark.
  bool findSection(std::string_view name);
  // Delivers the name of the next header after the line at the mark (that
  // line is always skipped) and moves the mark to it. Scans forward only;
  // false at the end of the text, the mark then unchanged. The name is the
  // text between the brackets, inner blanks kept.
  bool nextSection(std::string_view& name);
  // The value of the first key line with the key (trimmed) in the section;
  // true only for a non-empty value. An empty value ends the search.
  bool readValue(std::string_view section, std::string_view key, std::string_view& value);
  // As readValue, in the section whose header stands at the mark (the one
  // nextSection delivered last), without searching for it by name: reads a
  // section right where it stands even when its header has blanks inside the
  // brackets, which a lookup by name would not match.
  bool readValueAtMark(std::string_view key, std::string_view& value);

  int32_t size() const { return size_; }
  int32_t cursor() const { return cursor_; }
  int32_t mark() const { return mark_; }
  std::span<const uint8_t> bytes() const { return {bytes_.data(), static_cast<size_t>(size_)}; }

 private:
  // Scans the key lines from the cursor for the key; see readValue.
  bool readKeyLines(std::string_view key, std::string_view& value);

  std::vector<uint8_t> bytes_;
  int32_t cursor_ = 0;
  int32_t size_ = 0;
  int32_t mark_ = 0;
};

// A growable byte buffer into which the whole file is rendered, line by line.
// It starts at 100000 bytes and grows in steps of 100000. Each line is
// appended in one piece, so when a growth step fails whole lines are dropped,
// never part of one; complete() then tells the caller the text is not whole.
class IniOutput {
 public:
  static constexpr int32_t kGrowStep = 100000;
  // realloc-like allocation hook: (context, block, bytes) returns the resized
  // block or nullptr on failure (block unchanged); bytes == 0 frees the block
  // and returns nullptr. Lets tests make allocation fail.
  using Reallocator = void* (*)(void* context, void* block, size_t bytes);
  static void* defaultReallocator(void* context, void* block, size_t bytes);

  IniOutput() = default;
  ~IniOutput();
  IniOutput(const IniOutput&) = delete;
  IniOutput& operator=(const IniOutput&) = delete;

  void setReallocator(Reallocator reallocator, void* context);

  // Releases the previous buffer and allocates a new one of 100000 bytes;
  // length 0. When that allocation fails there is no buffer, capacity is 0,
  // and every append is dropped.
  void resetOutput();
  // Appends the bytes of a NUL-terminated text (no NUL stored).
  void appendText(const char* text);
  // Appends "[" name "]" CR LF, the name trimmed at both ends.
  void writeSection(std::string_view name);
  // Appends key "=" value CR LF, the key trimmed, the value unchanged.
  void writeKeyValue(std::string_view key, std::string_view value);

  std::span<const uint8_t> bytes() const { return {buffer_, static_cast<size_t>(length_)}; }
  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }
  bool hasBuffer() const { return buffer_ != nullptr; }
  // False when a text has been dropped since resetOutput (or no buffer).
  bool complete() const { return buffer_ != nullptr && !dropped_; }

 private:
  // Appends the pieces as one text, or none of them.
  void appendPieces(std::initializer_list<std::string_view> pieces);
  void release();

  uint8_t* buffer_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
  bool dropped_ = false;
  Reallocator reallocator_ = &IniOutput::defaultReallocator;
  void* reallocatorContext_ = nullptr;
};

}  // namespace qvf
