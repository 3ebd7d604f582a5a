/*
 * Moves numeric and text settings between the INI text and program variables, driven by a table of
 * ParamDescriptor entries. Each entry holds a type code, a key, a pointer to its variable and a
 * default. readParams and readParamsAtMark share readEntries and differ only in how a key is
 * looked up: by section name, or at the image's mark. An absent or empty key gives the entry its
 * default. writeParams formats each variable back as a key line only, so the caller appends the
 * section header first. Integers parse with wrapping and are cut to the variable's width, and
 * 32-bit variables go through std::atomic_ref.
 */
#include "settings/params.h"

#include <atomic>
#include <charconv>

namespace qvf {
namespace {

// Digits after optional blanks and sign, accumulated in the unsigned type
// (wrapping by definition), then negated for "-".
template <typename Unsigned>
Unsigned parseDecimal(std::string_view text) {
  // Parsing stops at the first non-digit: "12ab" gives 12, and "" or "x" gives 0.
  size_t i = 0;
  while (i < text.size() && isIniSpace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  Unsigned value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Overflow wraps. Example: "4294967297" parsed as uint32_t gives 1.
    value = static_cast<Unsigned>(value * 10u + static_cast<Unsigned>(text[i] - '0'));
  }
  // Example: "-5" accumulates 5, and 0 - 5 wraps to 0xFFFFFFFB, which parseInt32 turns back into
  // -5.
  return negative ? static_cast<Unsigned>(Unsigned{0} - value) : value;
}

template <typename T>
T& variable(const ParamDescriptor& entry) {
  // The caller guarantees that value points to a variable of the type the entry's code names.
  return *static_cast<T*>(entry.value);
}

uint64_t defaultBits(const ParamDescriptor& entry) {
  // Rejoins the two halves that makeIntParam split.
  return (static_cast<uint64_t>(entry.defaultHigh) << 32) | entry.defaultLow;
}

// Stores the 64 bits, cut to the variable's width.
void storeBits(const ParamDescriptor& entry, uint64_t bits) {
  switch (entry.type) {
    case kParamUInt8:
      variable<uint8_t>(entry) = static_cast<uint8_t>(bits);
      break;
    case kParamInt16:
      variable<int16_t>(entry) = static_cast<int16_t>(bits);
      break;
    case kParamUInt16:
    case kParamUInt16B:
      variable<uint16_t>(entry) = static_cast<uint16_t>(bits);
      break;
    case kParamUInt32:
    case kParamUInt32B:
    case kParamUInt32C:
    case kParamUInt32D:
      // A relaxed atomic store writes the whole 32-bit value; no ordering with other memory is
      // implied.
      std::atomic_ref<uint32_t>(variable<uint32_t>(entry)).store(static_cast<uint32_t>(bits),
                                                                 std::memory_order_relaxed);
      break;
    case kParamInt32:
    case kParamInt32B:
      std::atomic_ref<int32_t>(variable<int32_t>(entry)).store(static_cast<int32_t>(bits),
                                                               std::memory_order_relaxed);
      break;
    case kParamInt64:
      variable<int64_t>(entry) = static_cast<int64_t>(bits);
      break;
    case kParamUInt64:
      variable<uint64_t>(entry) = bits;
      break;
    default:
      break;
  }
}

// Reads one entry through lookup(key, value) -> present.
template <typename Lookup>
void readEntries(Lookup lookup, const ParamDescriptor* table, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const ParamDescriptor& entry = table[i];
    // Unknown codes are skipped and their variables left untouched.
    if (entry.type > kParamTypeLast) continue;
    std::string_view text;
    const bool present = lookup(std::string_view(entry.key), text);
    if (entry.type == kParamText) {
      std::string& target = variable<std::string>(entry);
      if (present) {
        target.assign(text);
      } else {
        // A null default text gives an empty string.
        target.assign(entry.defaultText != nullptr ? entry.defaultText : "");
      }
      continue;
    }
    uint64_t bits = defaultBits(entry);
    if (present) {
      // The 64-bit types parse all 64 bits; the others parse 32 bits and sign-extend. Example:
      // "-1" for kParamUInt8 becomes all ones, and storeBits keeps 255. "300" keeps 44.
      bits = entry.type == kParamInt64 || entry.type == kParamUInt64
                 ? static_cast<uint64_t>(parseInt64(text))
                 : static_cast<uint64_t>(static_cast<int64_t>(parseInt32(text)));
    }
    storeBits(entry, bits);
  }
}

}  // namespace

ParamDescriptor makeIntParam(uint32_t type, const char* key, void* value, int64_t defaultValue) {
  ParamDescriptor entry{};
  entry.type = type;
  entry.key = key;
  entry.value = value;
  entry.spare = nullptr;
  // Example: -1 becomes 0xFFFFFFFF in both halves; defaultBits rejoins them into all ones.
  const auto bits = static_cast<uint64_t>(defaultValue);
  entry.defaultLow = static_cast<uint32_t>(bits);
  entry.defaultHigh = static_cast<uint32_t>(bits >> 32);
  return entry;
}

ParamDescriptor makeTextParam(const char* key, std::string* value, const char* defaultText) {
  ParamDescriptor entry{};
  entry.type = kParamText;
  entry.key = key;
  entry.value = value;
  entry.spare = nullptr;
  entry.defaultText = defaultText;
  entry.defaultHigh = 0;
  return entry;
}

std::array<ParamDescriptor, kSettingsTableCount> makeSettingsTable(SettingsRecord& record) {
  // Each entry points into record.slots, so the record must outlive any use of this table.
  return {
      makeIntParam(kParamUInt32, "HMirror", &record.slots[0], 0),
      makeIntParam(kParamUInt32, "VMirror", &record.slots[1], 0),
      makeIntParam(kParamUInt32, "InvColor", &record.slots[2], 0),
  };
}

int32_t parseInt32(std::string_view text) { return static_cast<int32_t>(parseDecimal<uint32_t>(text)); }

int64_t parseInt64(std::string_view text) { return static_cast<int64_t>(parseDecimal<uint64_t>(text)); }

std::string_view formatInt64(int64_t value, char (&buffer)[21]) {
  // 21 bytes hold the longest results, the 20 characters of INT64_MIN or UINT64_MAX; no NUL is
  // written, and the view has the exact length.
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return {buffer, static_cast<size_t>(result.ptr - buffer)};
}

std::string_view formatUInt64(uint64_t value, char (&buffer)[21]) {
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return {buffer, static_cast<size_t>(result.ptr - buffer)};
}

void readParams(IniImage& image, std::string_view section, const ParamDescriptor* table, int32_t count) {
  // Each lookup reruns findSection. Once found, the mark stays on the section's header, which
  // findSection checks first, so later keys match at once.
  readEntries([&](std::string_view key, std::string_view& value) { return image.readValue(section, key, value); },
              table, count);
}

void readParamsAtMark(IniImage& image, const ParamDescriptor* table, int32_t count) {
  readEntries([&](std::string_view key, std::string_view& value) { return image.readValueAtMark(key, value); },
              table, count);
}

void writeParams(IniOutput& output, const ParamDescriptor* table, int32_t count) {
  // The buffer is reused for every entry; writeKeyValue copies each text before the next one is
  // formatted.
  char buffer[21];
  for (int32_t i = 0; i < count; ++i) {
    const ParamDescriptor& entry = table[i];
    std::string_view text;
    switch (entry.type) {
      case kParamUInt8:
        text = formatUInt64(variable<uint8_t>(entry), buffer);
        break;
      case kParamInt16:
        text = formatInt64(variable<int16_t>(entry), buffer);
        break;
      case kParamUInt16:
      case kParamUInt16B:
        text = formatUInt64(variable<uint16_t>(entry), buffer);
        break;
      case kParamUInt32:
      case kParamUInt32B:
      case kParamUInt32C:
      case kParamUInt32D:
        text = formatUInt64(std::atomic_ref<uint32_t>(variable<uint32_t>(entry)).load(std::memory_order_relaxed),
                            buffer);
        break;
      case kParamInt32:
      case kParamInt32B:
        text = formatInt64(std::atomic_ref<int32_t>(variable<int32_t>(entry)).load(std::memory_order_relaxed),
                           buffer);
        break;
      case kParamInt64:
        text = formatInt64(variable<int64_t>(entry), buffer);
        break;
      case kParamUInt64:
        text = formatUInt64(variable<uint64_t>(entry), buffer);
        break;
      case kParamText:
        // The view points into the variable's string and is copied into the output by
        // writeKeyValue.
        text = variable<std::string>(entry);
        break;
      default:
        continue;  // codes above 12: no line
    }
    output.writeKeyValue(entry.key, text);
  }
}

void readInt(IniImage& image, std::string_view section, std::string_view key, int32_t& variable,
             int32_t defaultValue) {
  std::string_view text;
  // A missing key or an empty value gives the default; a value with leading digits gives those
  // digits.
  variable = image.readValue(section, key, text) ? parseInt32(text) : defaultValue;
}

void writeInt(IniOutput& output, std::string_view key, int32_t value) {
  char buffer[21];
  output.writeKeyValue(key, formatInt64(value, buffer));
}

}  // namespace qvf
