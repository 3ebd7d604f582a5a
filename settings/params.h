// Typed settings values: a parameter table binds variables to the keys under
// which they are stored, and each type has one text form in each direction.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/ini_file.h"
#include "settings/record_list.h"

namespace qvf {

// Type codes of a table entry; codes above 12 mark entries that both
// directions skip. Several codes share one behaviour.
enum ParamType : uint32_t {
  kParamUInt8 = 0,     // "%u", 0..255
  kParamInt16 = 1,     // "%d"
  kParamUInt16 = 2,    // "%u", 0..65535
  kParamUInt16B = 3,   // as 2
  kParamUInt32 = 4,    // "%u", 0..4294967295
  kParamUInt32B = 5,   // as 4
  kParamInt32 = 6,     // "%d"
  kParamUInt32C = 7,   // as 4
  kParamInt32B = 8,    // as 6
  kParamUInt32D = 9,   // as 4
  kParamInt64 = 10,    // signed 64-bit decimal
  kParamUInt64 = 11,   // unsigned 64-bit decimal
  kParamText = 12,     // the text unchanged (variable: std::string)
};
inline constexpr uint32_t kParamTypeLast = kParamText;

// One entry of a parameter table. An integer default is one 64-bit value in
// two halves, of which each type uses as many low bits as its variable is
// wide; for kParamText the low half's place holds the default text instead.
struct ParamDescriptor {
  uint32_t type;
  const char* key;
  void* value;
  void* spare;  // a second value pointer that no operation reads
  union {
    uint32_t defaultLow;
    const char* defaultText;
  };
  uint32_t defaultHigh;
};

// Builds an integer entry (codes 0..11, or a skipped code above 12).
ParamDescriptor makeIntParam(uint32_t type, const char* key, void* value, int64_t defaultValue);
// Builds a text entry bound to a std::string.
ParamDescriptor makeTextParam(const char* key, std::string* value, const char* defaultText);

// The plug-in's table: HMirror, VMirror, InvColor as unsigned 32-bit values,
// default 0, bound to slots 0..2 of the given record (the store binds a
// record of its own inside each load and save, never the working record).
inline constexpr int32_t kSettingsTableCount = 3;
std::array<ParamDescriptor, kSettingsTableCount> makeSettingsTable(SettingsRecord& record);

// Decimal parses in the manner of the C runtime's atoi/_atoi64: leading white
// space (0x09..0x0D, 0x20), an optional sign, then digits up to the first
// other byte; no digits give 0. For every number that fits the result is the
// runtime's. Beyond that the digits are accumulated modulo 2^32 (2^64) and
// then negated for "-", so the result is always defined and the text of any
// unsigned value written by "%u" (64-bit: the unsigned decimal form) reads
// back to the same bits; longer runs of digits wrap the same way.
int32_t parseInt32(std::string_view text);
int64_t parseInt64(std::string_view text);

// Plain decimal text, no padding and no "+" sign. The buffer must hold 21 bytes;
// the returned view points into it.
std::string_view formatInt64(int64_t value, char (&buffer)[21]);
std::string_view formatUInt64(uint64_t value, char (&buffer)[21]);

// Fills the variables of the first count entries from the named section; a
// key without a non-empty value takes the entry's default; a present value
// without digits gives 0. Entries above code 12 keep their variable.
// 32-bit variables are stored as aligned atomic words, so a table may be
// bound even to a record that another thread reads without a lock.
void readParams(IniImage& image, std::string_view section, const ParamDescriptor* table, int32_t count);
// As readParams, for the section whose header stands at the image's mark.
void readParamsAtMark(IniImage& image, const ParamDescriptor* table, int32_t count);
// Appends one key line per entry (codes above 12 skipped) behind whatever was
// written last.
void writeParams(IniOutput& output, const ParamDescriptor* table, int32_t count);
// One signed 32-bit value from the section, or the default when not present.
void readInt(IniImage& image, std::string_view section, std::string_view key, int32_t& variable,
             int32_t defaultValue);
// Appends key "=" value in signed decimal.
void writeInt(IniOutput& output, std::string_view key, int32_t value);

}  // namespace qvf
