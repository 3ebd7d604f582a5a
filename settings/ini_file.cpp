/*
 * Splits a loaded settings text into lines in place, looks up sections and keys by scanning it,
 * and renders a new text into a growable buffer. IniImage keeps the bytes with a cursor and a
 * mark. findSection and nextSection move the mark to a header, and readKeyLines then scans forward
 * from wherever the cursor was left, up to the next "[" line. Views handed out point into the
 * image's bytes, so they last only until setImage or resetImage replaces them. IniOutput appends
 * each line as one all-or-nothing piece through a replaceable realloc-like hook, and records any
 * drop so complete() can report it.
 */
#include "settings/ini_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>

namespace qvf {
namespace {

// readLine also swallows one more terminator after this one, so a CR LF pair ends a single line.
constexpr bool isLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }

constexpr uint8_t kUtf8Bom[3] = {0xEF, 0xBB, 0xBF};

// True when the trimmed line is a header: "[" ... "]".
bool isHeaderLine(std::string_view trimmed) {
  return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

}  // namespace

// Returns a sub-view, never a copy; an all-blank text yields an empty view.
std::string_view trimIniLeft(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && isIniSpace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

std::string_view trimIniRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && isIniSpace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(0, end);
}

std::string_view trimIni(std::string_view text) { return trimIniRight(trimIniLeft(text)); }

// ---------------------------------------------------------------- IniImage

void IniImage::resetImage() {
  // Swapping with an empty vector gives the capacity back, which clear() would keep.
  std::vector<uint8_t>().swap(bytes_);
  size_ = 0;
  cursor_ = 0;
  mark_ = 0;
}

void IniImage::setImage(std::vector<uint8_t> bytes) {
  resetImage();
  // An oversized file leaves the image empty, so every later lookup returns false.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return;
  bytes_ = std::move(bytes);
  // Editors that add a byte order mark would otherwise hide the first header.
  if (bytes_.size() >= sizeof(kUtf8Bom) && std::equal(kUtf8Bom, kUtf8Bom + sizeof(kUtf8Bom), bytes_.begin())) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + sizeof(kUtf8Bom));
  }
  // Taken after the mark is removed, so every position counts from the first text byte.
  size_ = static_cast<int32_t>(bytes_.size());
}

bool IniImage::readLine(std::string_view& line) {
  // Cleared first, so a false return always leaves an empty view.
  line = {};
  if (cursor_ >= size_) return false;
  const int32_t start = cursor_;
  while (cursor_ < size_ && !isLineEnd(bytes_[cursor_])) ++cursor_;
  line = std::string_view(reinterpret_cast<const char*>(bytes_.data()) + start,
                          static_cast<size_t>(cursor_ - start));
  // Without this return the increment below would move the cursor past size_.
  if (cursor_ == size_) return true;  // last line without terminator: delivered
  ++cursor_;
  // The look-ahead stays below size.
  if (cursor_ < size_ && isLineEnd(bytes_[cursor_])) ++cursor_;
  return true;
}

bool IniImage::findSection(std::string_view name) {
  if (size_ == 0) return false;
  const std::string_view wanted = trimIni(name);
  // p is the start of the line about to be read, so a match can set the mark to the header's own
  // first byte.
  int32_t p = mark_;
  cursor_ = mark_;
  do {
    std::string_view line;
    readLine(line);
    line = trimIni(line);
    // isHeaderLine guarantees at least two bytes, so the substring is in range; "[]" yields an
    // empty name.
    if (isHeaderLine(line) && line.substr(1, line.size() - 2) == wanted) {
      mark_ = p;
      return true;
    }
    p = cursor_;
    // Wraps to the top. Example: with the mark at 40 in a 100-byte text, lines from 40 to the end
    // are scanned, then 0 up to 40, where the loop stops.
    if (p == size_) {
      p = 0;
      cursor_ = 0;
    }
  } while (p != mark_);
  return false;
}

bool IniImage::nextSection(std::string_view& name) {
  name = {};
  if (size_ == 0) return false;
  cursor_ = mark_;
  std::string_view line;
  readLine(line);  // the line at the mark is skipped, whatever it holds
  for (;;) {
    const int32_t p = cursor_;
    // p is taken before the read so the mark lands at the start of the header line.
    if (!readLine(line)) return false;
    line = trimIni(line);
    if (isHeaderLine(line)) {
      mark_ = p;
      name = line.substr(1, line.size() - 2);
      return true;
    }
  }
}

bool IniImage::readKeyLines(std::string_view key, std::string_view& value) {
  std::string_view line;
  while (readLine(line)) {
    line = trimIniLeft(line);
    // Empty line: skipped.
    if (line.empty()) continue;
    // Any line opening with "[" ends the section, header or not.
    if (line.front() == '[') return false;
    // A line without "=": ignored.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // A key line: the first one with the key decides.
    if (trimIniRight(line.substr(0, equals)) != key) continue;
    value = line.substr(equals + 1);
    // The value is not trimmed. An empty value returns false at once, and later lines with the
    // same key are not examined.
    return !value.empty();
  }
  return false;
}

bool IniImage::readValue(std::string_view section, std::string_view key, std::string_view& value) {
  value = {};
  key = trimIni(key);
  // Success leaves the cursor on the line after the header, which is where readKeyLines starts.
  if (!findSection(section)) return false;
  return readKeyLines(key, value);
}

bool IniImage::readValueAtMark(std::string_view key, std::string_view& value) {
  value = {};
  if (size_ == 0) return false;
  key = trimIni(key);
  cursor_ = mark_;
  std::string_view header;
  readLine(header);
  return readKeyLines(key, value);
}

// ---------------------------------------------------------------- IniOutput

void* IniOutput::defaultReallocator(void* /*context*/, void* block, size_t bytes) {
  // A zero request frees the block and returns nullptr, as the Reallocator contract states.
  if (bytes == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, bytes);
}

IniOutput::~IniOutput() { release(); }

void IniOutput::setReallocator(Reallocator reallocator, void* context) {
  // The current buffer came from the previous allocator: give it back first.
  release();
  reallocator_ = reallocator != nullptr ? reallocator : &IniOutput::defaultReallocator;
  reallocatorContext_ = context;
}

void IniOutput::release() {
  if (buffer_ != nullptr) reallocator_(reallocatorContext_, buffer_, 0);
  buffer_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

void IniOutput::resetOutput() {
  release();
  dropped_ = false;
  // Only the first step is allocated here; on failure buffer_ stays null and capacity_ stays 0.
  buffer_ = static_cast<uint8_t*>(reallocator_(reallocatorContext_, nullptr, kGrowStep));
  if (buffer_ != nullptr) capacity_ = kGrowStep;
}

void IniOutput::appendPieces(std::initializer_list<std::string_view> pieces) {
  // The total is summed first, so one growth decision covers the whole text and the append is
  // all-or-nothing.
  int64_t n = 0;
  for (std::string_view piece : pieces) n += static_cast<int64_t>(piece.size());
  if (buffer_ == nullptr) {
    dropped_ = true;
    return;
  }
  // Example: at length 90000 with capacity 100000, a 20000-byte text grows the buffer once, to
  // 200000.
  while (length_ + n > capacity_) {
    const int64_t grown = static_cast<int64_t>(capacity_) + kGrowStep;
    // Beyond the int32 range the step is treated as a failed allocation, so capacity_ stays
    // representable.
    void* block = grown > std::numeric_limits<int32_t>::max()
                      ? nullptr
                      : reallocator_(reallocatorContext_, buffer_, static_cast<size_t>(grown));
    if (block == nullptr) {
      // The text is dropped whole; what was rendered before stays.
      dropped_ = true;
      return;
    }
    buffer_ = static_cast<uint8_t*>(block);
    capacity_ = static_cast<int32_t>(grown);
  }
  for (std::string_view piece : pieces) {
    // Empty pieces skip memcpy, since their data pointer may be null.
    if (!piece.empty()) std::memcpy(buffer_ + length_, piece.data(), piece.size());
    length_ += static_cast<int32_t>(piece.size());
  }
}

// text must not be null; the view's length comes from strlen.
void IniOutput::appendText(const char* text) { appendPieces({std::string_view(text)}); }

void IniOutput::writeSection(std::string_view name) { appendPieces({"[", trimIni(name), "]\r\n"}); }

void IniOutput::writeKeyValue(std::string_view key, std::string_view value) {
  // The value goes out unchanged, so readKeyLines later delivers exactly these bytes.
  appendPieces({trimIni(key), "=", value, "\r\n"});
}

}  // namespace qvf
