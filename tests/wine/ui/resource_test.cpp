// The resources of the built DLL, read back as the system reads them: the two
// dialog templates field by field (styles, sizes, font, controls, texts as
// UTF-16, template order), the about box's bitmap and the version record.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "wine/common/plugin_loader.h"

namespace qvf::test {
namespace {

// A resource of the DLL as raw bytes.
class ModuleResources {
 public:
  // Loads the DLL only as a data file, so its resources can be read without running any of its
  // code; if the path cannot be loaded, module_ stays null and loaded() reports false, which every
  // test asserts before reading.
  ModuleResources() : module_(LoadLibraryExA(pluginDllPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  // FreeLibrary runs only for a handle that was actually obtained, so a failed load leaves nothing
  // to release.
  ~ModuleResources() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  ModuleResources(const ModuleResources&) = delete;
  ModuleResources& operator=(const ModuleResources&) = delete;

  bool loaded() const { return module_ != nullptr; }

  // Finds the resource by numeric id and type, locks it and copies SizeofResource bytes out, so
  // the returned vector stays valid after the module is freed. An empty vector stands for "not
  // found or not lockable", and callers treat empty as missing.
  std::vector<uint8_t> bytes(int id, LPCWSTR type) const {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(loaded));
    DWORD size = SizeofResource(module_, found);
    if (data == nullptr) return {};
    return std::vector<uint8_t>(data, data + size);
  }

 private:
  HMODULE module_;
};

// Sequential reader over a DLGTEMPLATEEX; every read is bounds-checked, a
// read past the end sets failed() and yields zeros.
class TemplateReader {
 public:
  explicit TemplateReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  // Copies sizeof(T) bytes from the current offset with memcpy, so unaligned fields in the
  // template are read safely. If fewer than sizeof(T) bytes remain (for example 3 left for a
  // uint32_t), it sets failed_ and jumps offset_ to the end. Every later read then also fails and
  // returns a zero value, so one overrun poisons the rest of the parse.
  template <typename T>
  T read() {
    T value{};
    if (offset_ + sizeof(T) > bytes_.size()) {
      failed_ = true;
      offset_ = bytes_.size();
      return value;
    }
    std::memcpy(&value, bytes_.data() + offset_, sizeof(T));
    offset_ += sizeof(T);
    return value;
  }

  // A string-or-ordinal field: 0xFFFF + ordinal, or a NUL-terminated UTF-16 text.
  struct NameOrOrdinal {
    bool isOrdinal = false;
    uint16_t ordinal = 0;
    std::wstring text;
  };
  // A first word of 0xFFFF means the next word is an ordinal. Otherwise words are gathered as text
  // up to the NUL; a first word of 0 yields empty text that is not an ordinal, which is how "no
  // menu" and "default class" look. The failed_ test ends the loop at the buffer's end, because
  // failed reads return 0.
  NameOrOrdinal nameOrOrdinal() {
    NameOrOrdinal field;
    uint16_t first = read<uint16_t>();
    if (first == 0xFFFF) {
      field.isOrdinal = true;
      field.ordinal = read<uint16_t>();
      return field;
    }
    for (uint16_t c = first; c != 0 && !failed_; c = read<uint16_t>()) field.text.push_back(static_cast<wchar_t>(c));
    return field;
  }
  // Used for fields that must be text (title, typeface): an ordinal there counts as a parse
  // failure.
  std::wstring text() {
    NameOrOrdinal field = nameOrOrdinal();
    if (field.isOrdinal) failed_ = true;
    return field.text;
  }
  // Rounds the offset up to a multiple of 4: 13 becomes 16 and 16 stays 16. The offsets count from
  // the first byte of the resource.
  void alignTo4() { offset_ = (offset_ + 3) & ~size_t{3}; }
  // No bounds check here; a skip past the end makes the next read fail through the check in
  // read().
  void skip(size_t n) { offset_ += n; }
  bool failed() const { return failed_; }
  bool atEnd() const { return offset_ >= bytes_.size(); }

 private:
  // Held by reference, so the vector must outlive the reader; parseDialog keeps it alive for the
  // whole parse.
  const std::vector<uint8_t>& bytes_;
  size_t offset_ = 0;
  bool failed_ = false;
};

// Fields are declared in the order parseDialog reads them from each item; id is 32-bit, and the
// static and frame controls carry -1.
struct ControlTemplate {
  uint32_t helpId;
  uint32_t exStyle;
  uint32_t style;
  int16_t x, y, cx, cy;
  int32_t id;
  TemplateReader::NameOrOrdinal windowClass;
  TemplateReader::NameOrOrdinal title;
  uint16_t extraBytes;
};

// parsed is the only signal that the other fields can be trusted: it is false after any overrun or
// when fewer controls than announced were read.
struct DialogTemplate {
  uint16_t version, signature;
  uint32_t helpId, exStyle, style;
  int16_t x, y, cx, cy;
  TemplateReader::NameOrOrdinal menu, windowClass;
  std::wstring title;
  uint16_t pointSize, weight;
  uint8_t italic, charset;
  std::wstring typeface;
  std::vector<ControlTemplate> controls;
  bool parsed = false;
};

// Reads the extended header strictly in order, then the font block without looking at the style.
// The expected templates therefore must carry a font, and both expected styles do. Controls
// follow, each starting on a 4-byte boundary.
DialogTemplate parseDialog(const std::vector<uint8_t>& bytes) {
  DialogTemplate dialog{};
  TemplateReader in(bytes);
  dialog.version = in.read<uint16_t>();
  dialog.signature = in.read<uint16_t>();
  dialog.helpId = in.read<uint32_t>();
  dialog.exStyle = in.read<uint32_t>();
  dialog.style = in.read<uint32_t>();
  // The control count sits between style and position; it is not stored, only used to bound the
  // loop and to check the result.
  uint16_t count = in.read<uint16_t>();
  dialog.x = in.read<int16_t>();
  dialog.y = in.read<int16_t>();
  dialog.cx = in.read<int16_t>();
  dialog.cy = in.read<int16_t>();
  dialog.menu = in.nameOrOrdinal();
  dialog.windowClass = in.nameOrOrdinal();
  dialog.title = in.text();
  dialog.pointSize = in.read<uint16_t>();
  dialog.weight = in.read<uint16_t>();
  dialog.italic = in.read<uint8_t>();
  dialog.charset = in.read<uint8_t>();
  dialog.typeface = in.text();
  for (uint16_t i = 0; i < count && !in.failed(); ++i) {
    in.alignTo4();
    ControlTemplate control{};
    control.helpId = in.read<uint32_t>();
    control.exStyle = in.read<uint32_t>();
    control.style = in.read<uint32_t>();
    control.x = in.read<int16_t>();
    control.y = in.read<int16_t>();
    control.cx = in.read<int16_t>();
    control.cy = in.read<int16_t>();
    control.id = in.read<int32_t>();
    control.windowClass = in.nameOrOrdinal();
    control.title = in.nameOrOrdinal();
    // Creation data is skipped by its length; the checks then require that length to be 0.
    control.extraBytes = in.read<uint16_t>();
    in.skip(control.extraBytes);
    dialog.controls.push_back(control);
  }
  // For example, a template announcing 9 controls but truncated inside the 9th fails both parts of
  // this check.
  dialog.parsed = !in.failed() && dialog.controls.size() == count;
  return dialog;
}

enum class Cls { Button, Static };

// The predefined classes by atom, or by name in any case.
bool isClass(const TemplateReader::NameOrOrdinal& field, Cls expected) {
  // 0x0080 and 0x0082 are the predefined class ordinals for button and static; a name compares
  // case-insensitively, so "Button" and "BUTTON" both match.
  const uint16_t atom = expected == Cls::Button ? 0x0080 : 0x0082;
  const wchar_t* name = expected == Cls::Button ? L"button" : L"static";
  if (field.isOrdinal) return field.ordinal == atom;
  return lstrcmpiW(field.text.c_str(), name) == 0;
}

// What one control of a template must be; bitmapId names a picture by number
// in the text field instead of a text.
struct ExpectedControl {
  // When bitmapId is non-zero it is checked first and text is ignored; text nullptr (with bitmapId
  // 0) accepts any non-empty text.
  int32_t id;
  Cls windowClass;
  const wchar_t* text;
  uint16_t bitmapId;
  uint32_t style;
  uint32_t exStyle;
  int16_t x, y, cx, cy;
};

struct ExpectedDialog {
  int id;
  uint32_t style;
  uint32_t exStyle;
  int16_t cx, cy;
  const wchar_t* title;
  std::vector<ExpectedControl> controls;
};

// Controls are listed in template order, because checkDialog compares them by index: moving one in
// the resource fails the test even if every field is unchanged.
const ExpectedDialog kSettingsTemplate = {
    5000, 0x00c800c0, 0x00000080, 111, 94, L"QVF_Inverse \u043f\u043b\u0430\u0433\u0438\u043d",
    {
        {5002, Cls::Button, L"\u041e\u041a", 0, 0x50010000, 0, 59, 78, 50, 13},
        {5008, Cls::Button, L"\u041e \u043f\u043b\u0430\u0433\u0438\u043d\u0435", 0, 0x50010000, 0, 2, 78, 50, 13},
        {-1, Cls::Button, L"", 0, 0x50000007, 0, 2, 55, 107, 20},
        {-1, Cls::Button, L"", 0, 0x50000007, 0, 2, 13, 107, 43},
        {5070, Cls::Button,
         L"\u0417\u0435\u0440\u043a\u0430\u043b\u043e \u043f\u043e \u0433\u043e\u0440\u0438\u0437\u043e\u043d\u0442"
         L"\u0430\u043b\u0438",
         0, 0x50010003, 0, 7, 19, 99, 10},
        {5071, Cls::Button,
         L"\u0417\u0435\u0440\u043a\u0430\u043b\u043e \u043f\u043e \u0432\u0435\u0440\u0442\u0438\u043a\u0430\u043b"
         L"\u0438",
         0, 0x50010003, 0, 7, 31, 92, 10},
        {5072, Cls::Button, L"\u0418\u043d\u0432\u0435\u0440\u0441\u0438\u044f \u0446\u0432\u0435\u0442\u0430", 0,
         0x50010003, 0, 7, 43, 71, 10},
        // The channel's name is shown as it is: an "&" in it is no mnemonic
        // (SS_NOPREFIX), and a name too long ends in "..." (SS_ENDELLIPSIS).
        {5068, Cls::Static, L"Static", 0, 0x50024281, 0x00020000, 2, 3, 107, 11},
        {5073, Cls::Button,
         L"\u041e\u0431\u0449\u0438\u0435 \u043d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438", 0, 0x50010003, 0,
         7, 62, 77, 10},
    }};

// The copyright line's text is ours to choose: nullptr means "any text".
const ExpectedDialog kAboutTemplate = {
    5002, 0x80c000c0, 0x00000080, 150, 106, L"",
    {
        {1, Cls::Button, L"OK", 0, 0x50010001, 0, 54, 87, 44, 13},
        {-1, Cls::Static, nullptr, 0, 0x50020201, 0, 7, 70, 136, 10},
        {-1, Cls::Static, L"Ver.2.02", 0, 0x50020201, 0, 7, 54, 136, 10},
        {-1, Cls::Static, L"QVF_Inverse \u043f\u043b\u0430\u0433\u0438\u043d", 0, 0x50020201, 0, 7, 41, 136, 8},
        {-1, Cls::Button, L"", 0, 0x50000007, 0, 3, -2, 144, 106},
        {-1, Cls::Static, nullptr, 5004, 0x5000000e, 0, 63, 12, 21, 20},
    }};

// Fetches the RT_DIALOG resource and compares the header's fixed values, then each control by
// index. The ASSERTs here leave only this helper, so the calling test continues but is already
// marked failed.
void checkDialog(const ModuleResources& resources, const ExpectedDialog& expected) {
  SCOPED_TRACE("dialog template " + std::to_string(expected.id));
  std::vector<uint8_t> bytes = resources.bytes(expected.id, MAKEINTRESOURCEW(5) /* RT_DIALOG */);
  ASSERT_FALSE(bytes.empty());
  DialogTemplate dialog = parseDialog(bytes);
  ASSERT_TRUE(dialog.parsed);

  // Extended template, help id 0, position 0, 0.
  EXPECT_EQ(dialog.version, 1);
  // Version 1 with signature 0xFFFF is what marks a DLGTEMPLATEEX, which is the only layout
  // parseDialog can read.
  EXPECT_EQ(dialog.signature, 0xFFFF);
  EXPECT_EQ(dialog.helpId, 0u);
  EXPECT_EQ(dialog.style, expected.style) << std::hex << dialog.style;
  EXPECT_EQ(dialog.exStyle, expected.exStyle) << std::hex << dialog.exStyle;
  EXPECT_EQ(dialog.x, 0);
  EXPECT_EQ(dialog.y, 0);
  EXPECT_EQ(dialog.cx, expected.cx);
  EXPECT_EQ(dialog.cy, expected.cy);
  // No menu, the default dialog class.
  EXPECT_TRUE(!dialog.menu.isOrdinal && dialog.menu.text.empty());
  EXPECT_TRUE(!dialog.windowClass.isOrdinal && dialog.windowClass.text.empty());
  EXPECT_TRUE(dialog.title == expected.title);
  // "MS Sans Serif", 8 points, weight 0, not italic, DEFAULT_CHARSET.
  EXPECT_EQ(dialog.pointSize, 8);
  EXPECT_EQ(dialog.weight, 0);
  EXPECT_EQ(dialog.italic, 0);
  EXPECT_EQ(dialog.charset, 1);
  EXPECT_TRUE(dialog.typeface == L"MS Sans Serif");

  // Asserted before the loop so indexing dialog.controls[i] can never run past the parsed
  // controls.
  ASSERT_EQ(dialog.controls.size(), expected.controls.size());
  for (size_t i = 0; i < expected.controls.size(); ++i) {
    const ControlTemplate& got = dialog.controls[i];
    const ExpectedControl& want = expected.controls[i];
    SCOPED_TRACE("control #" + std::to_string(i) + " id " + std::to_string(want.id));
    EXPECT_EQ(got.id, want.id);
    EXPECT_TRUE(isClass(got.windowClass, want.windowClass));
    EXPECT_EQ(got.style, want.style) << std::hex << got.style;
    EXPECT_EQ(got.exStyle, want.exStyle) << std::hex << got.exStyle;
    EXPECT_EQ(got.helpId, 0u);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.cx, want.cx);
    EXPECT_EQ(got.cy, want.cy);
    EXPECT_EQ(got.extraBytes, 0);
    // Three cases in order: a picture ordinal, an exact text, or any non-empty text.
    if (want.bitmapId != 0) {
      EXPECT_TRUE(got.title.isOrdinal);
      EXPECT_EQ(got.title.ordinal, want.bitmapId);
    } else if (want.text != nullptr) {
      EXPECT_FALSE(got.title.isOrdinal);
      EXPECT_TRUE(got.title.text == want.text);
    } else {
      EXPECT_FALSE(got.title.isOrdinal);
      EXPECT_FALSE(got.title.text.empty());
    }
  }
}

TEST(Resources, SettingsWindowTemplate) {
  ModuleResources resources;
  ASSERT_TRUE(resources.loaded()) << pluginDllPath();
  checkDialog(resources, kSettingsTemplate);
}

TEST(Resources, AboutBoxTemplate) {
  ModuleResources resources;
  ASSERT_TRUE(resources.loaded()) << pluginDllPath();
  checkDialog(resources, kAboutTemplate);
}

// The check boxes' labels are Cyrillic, the about box's OK is Latin, the
// settings window's ОК is Cyrillic: a code page slip would show up here.
TEST(Resources, OkTextsAreTheRightAlphabets) {
  ModuleResources resources;
  ASSERT_TRUE(resources.loaded());
  DialogTemplate settings = parseDialog(resources.bytes(5000, MAKEINTRESOURCEW(5)));
  DialogTemplate about = parseDialog(resources.bytes(5002, MAKEINTRESOURCEW(5)));
  ASSERT_TRUE(settings.parsed && about.parsed);
  // Sizes are asserted before indexing the two characters. Control 0 is the settings window's
  // button 5002 and the about box's button 1, as the expected tables order them.
  ASSERT_EQ(settings.controls[0].title.text.size(), 2u);
  // U+041E and U+041A are Cyrillic letters drawn like Latin O and K, so only the code points tell
  // the two OK texts apart.
  EXPECT_EQ(settings.controls[0].title.text[0], 0x041E);
  EXPECT_EQ(settings.controls[0].title.text[1], 0x041A);
  ASSERT_EQ(about.controls[0].title.text.size(), 2u);
  EXPECT_EQ(about.controls[0].title.text[0], L'O');
  EXPECT_EQ(about.controls[0].title.text[1], L'K');
}

// Bitmap 5004: BITMAPINFOHEADER of 40 bytes, 32 x 32, 24 bpp, BI_RGB,
// bottom-up, no colour table, and the picture's four quarters related as the
// plug-in's operations relate a frame: mirrored, flipped, inverted.
TEST(Resources, AboutPicture) {
  ModuleResources resources;
  ASSERT_TRUE(resources.loaded());
  std::vector<uint8_t> bytes = resources.bytes(5004, MAKEINTRESOURCEW(2) /* RT_BITMAP */);
  ASSERT_GE(bytes.size(), sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER header{};
  // memcpy rather than a pointer cast avoids any alignment or aliasing assumption on the resource
  // bytes.
  std::memcpy(&header, bytes.data(), sizeof(header));
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, 32);
  EXPECT_EQ(header.biHeight, 32);  // positive: bottom-up
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(header.biClrUsed, 0u);
  constexpr size_t kStride = 32 * 3;
  // Pixels follow the header at once: no colour table.
  ASSERT_EQ(bytes.size(), 40 + kStride * 32);

  // Pixel (x, y) with y counted from the top of the picture.
  auto pixel = [&](int x, int y) {
    // The bitmap is bottom-up, so the top row (y 0) is stored last, at row 31. The bytes are blue,
    // green, red, so the packed value is 0xRRGGBB, and XOR with 0xFFFFFF inverts all three
    // channels.
    const uint8_t* p = bytes.data() + 40 + (31 - y) * kStride + x * 3;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
  };
  // Each quarter is 15 x 15; columns and rows 15 and 16 separate the quarters and are not checked.
  // Mirroring maps x to 17 + 14 - x: 0 goes to 31 and 14 goes to 17.
  constexpr int kQuarter = 15;
  constexpr int kOther = 17;  // first pixel of the right or lower quarters
  int inkPixels = 0;
  for (int y = 0; y < kQuarter; ++y) {
    for (int x = 0; x < kQuarter; ++x) {
      uint32_t original = pixel(x, y);
      EXPECT_EQ(pixel(kOther + (kQuarter - 1 - x), y), original) << "mirrored quarter at " << x << "," << y;
      EXPECT_EQ(pixel(x, kOther + (kQuarter - 1 - y)), original) << "flipped quarter at " << x << "," << y;
      EXPECT_EQ(pixel(kOther + x, kOther + y), original ^ 0xFFFFFFu) << "inverted quarter at " << x << "," << y;
      // Ink is any pixel differing from the top-left corner's colour, taken as the background.
      if (original != pixel(0, 0)) ++inkPixels;
    }
  }
  // The letter is there, and is not symmetric (else mirroring would not show).
  EXPECT_GT(inkPixels, 20);
  // Compares pixel (3, 2) with its mirror (11, 2) inside the quarter: a symmetric letter would
  // make the mirrored quarter look unchanged.
  EXPECT_NE(pixel(3, 2), pixel(kQuarter - 1 - 3, 2));
}

// Reads the VS_VERSIONINFO tree: each node is length, value length, type,
// key, padding, value, padding, children.
struct VersionNode {
  std::wstring key;
  std::vector<uint8_t> value;  // raw bytes (text nodes: UTF-16 with the NUL)
  std::vector<VersionNode> children;
};

// Reads one node: three words, the NUL-terminated key, padding to 4, the value, padding, then
// children until length. For the root, "VS_VERSION_INFO" plus NUL takes 32 bytes, so offset 38
// rounds to 40, and the 52-byte fixed info ends at 92. Padding is reckoned from the node's start,
// which stays 4-aligned because children start at aligned offsets.
bool parseVersionNode(const uint8_t* data, size_t size, VersionNode& node, size_t& consumed) {
  if (size < 6) return false;
  uint16_t length = 0, valueLength = 0, type = 0;
  std::memcpy(&length, data, 2);
  std::memcpy(&valueLength, data + 2, 2);
  std::memcpy(&type, data + 4, 2);
  // A length beyond the bytes available, or too short for the header, rejects the node and,
  // through recursion, the whole tree.
  if (length < 6 || length > size) return false;
  size_t offset = 6;
  for (;;) {
    if (offset + 2 > length) return false;
    uint16_t c = 0;
    std::memcpy(&c, data + offset, 2);
    offset += 2;
    if (c == 0) break;
    node.key.push_back(static_cast<wchar_t>(c));
  }
  offset = (offset + 3) & ~size_t{3};
  // Type 1 marks text, whose value length counts UTF-16 units: "2.02" with its NUL gives 5, that
  // is 10 bytes. Otherwise the length is in bytes.
  size_t valueBytes = type == 1 ? size_t{valueLength} * 2 : valueLength;
  if (offset + valueBytes > length) return false;
  node.value.assign(data + offset, data + offset + valueBytes);
  offset = (offset + valueBytes + 3) & ~size_t{3};
  while (offset < length) {
    VersionNode child;
    size_t used = 0;
    if (!parseVersionNode(data + offset, length - offset, child, used)) return false;
    node.children.push_back(std::move(child));
    // Siblings are padded to 4 bytes apart; consumed is the child's own length, without that
    // padding.
    offset = (offset + used + 3) & ~size_t{3};
  }
  consumed = length;
  return true;
}

// Rebuilds little-endian UTF-16 from the byte pairs, stopping at the first NUL; an odd trailing
// byte is ignored.
std::wstring nodeText(const VersionNode& node) {
  std::wstring text;
  for (size_t i = 0; i + 1 < node.value.size(); i += 2) {
    wchar_t c = static_cast<wchar_t>(node.value[i] | node.value[i + 1] << 8);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

TEST(Resources, VersionRecord) {
  ModuleResources resources;
  ASSERT_TRUE(resources.loaded());
  std::vector<uint8_t> bytes = resources.bytes(1, MAKEINTRESOURCEW(16) /* RT_VERSION */);
  ASSERT_FALSE(bytes.empty());
  VersionNode root;
  size_t used = 0;
  ASSERT_TRUE(parseVersionNode(bytes.data(), bytes.size(), root, used));
  EXPECT_TRUE(root.key == L"VS_VERSION_INFO");

  // The root's value must be exactly one VS_FIXEDFILEINFO, 52 bytes.
  ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed{};
  std::memcpy(&fixed, root.value.data(), sizeof(fixed));
  // 0xFEEF04BD is the fixed signature every VS_FIXEDFILEINFO carries.
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00000002u);  // 0.2
  EXPECT_EQ(fixed.dwFileVersionLS, 0x00000002u);  // .0.2
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00000002u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0x00000002u);
  // Checked both through the mask and raw, so no flag outside these two is set.
  EXPECT_EQ(fixed.dwFileFlags & fixed.dwFileFlagsMask, static_cast<DWORD>(VS_FF_PRIVATEBUILD | VS_FF_SPECIALBUILD));
  EXPECT_EQ(fixed.dwFileFlags, static_cast<DWORD>(VS_FF_PRIVATEBUILD | VS_FF_SPECIALBUILD));
  EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_DLL));

  const VersionNode* strings = nullptr;
  const VersionNode* vars = nullptr;
  for (const VersionNode& child : root.children) {
    if (child.key == L"StringFileInfo") strings = &child;
    if (child.key == L"VarFileInfo") vars = &child;
  }
  ASSERT_NE(strings, nullptr);
  ASSERT_NE(vars, nullptr);

  // One string table, for Russian in code page 1251.
  ASSERT_EQ(strings->children.size(), 1u);
  const VersionNode& table = strings->children[0];
  // The key is language then code page in hex: 0419, then 04E3, which is 1251. Either letter case
  // is accepted.
  EXPECT_TRUE(table.key == L"041904E3" || table.key == L"041904e3");
  std::map<std::wstring, std::wstring> values;
  // A repeated key would keep only its last value, which the count check below would then miss.
  for (const VersionNode& entry : table.children) values[entry.key] = nodeText(entry);

  const std::map<std::wstring, std::wstring> kFixedStrings = {
      {L"FileDescription", L"QVF_Inverse DLL"},
      {L"FileVersion", L"0, 2, 0, 2"},
      {L"InternalName", L"QVF_Inverse"},
      {L"OriginalFilename", L"QVF_Inverse.DLL"},
      {L"ProductName", L"QVF_Inverse Dynamic Link Library"},
      {L"ProductVersion", L"2.02"},
      {L"PrivateBuild", L" "},
      {L"SpecialBuild", L" "},
  };
  for (const auto& [key, text] : kFixedStrings) {
    auto it = values.find(key);
    ASSERT_NE(it, values.end()) << "missing " << std::string(key.begin(), key.end());
    EXPECT_TRUE(it->second == text) << std::string(key.begin(), key.end());
  }
  // Ours to word, but present and not empty.
  for (const wchar_t* key : {L"Comments", L"CompanyName", L"LegalCopyright", L"LegalTrademarks"}) {
    auto it = values.find(key);
    ASSERT_NE(it, values.end());
    EXPECT_FALSE(it->second.empty());
  }
  // The exact count means no string beyond the eight fixed ones and the four free ones.
  EXPECT_EQ(values.size(), kFixedStrings.size() + 4);

  // Translation: language 0x0419, code page 1251.
  ASSERT_EQ(vars->children.size(), 1u);
  const VersionNode& translation = vars->children[0];
  EXPECT_TRUE(translation.key == L"Translation");
  ASSERT_EQ(translation.value.size(), 4u);
  // Each half of the value is a little-endian word: language first, code page second.
  EXPECT_EQ(translation.value[0] | translation.value[1] << 8, 0x0419);
  EXPECT_EQ(translation.value[2] | translation.value[3] << 8, 1251);
}

// The system's own reader agrees: the version library finds the strings
// under the translation the record announces.
TEST(Resources, VersionReadThroughVersionLibrary) {
  std::wstring path;
  // Widens byte by byte: each char becomes the code point with the same value.
  for (char c : pluginDllPath()) path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  const WORD* translation = static_cast<const WORD*>(value);
  EXPECT_EQ(translation[0], 0x0419);
  EXPECT_EQ(translation[1], 1251);
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\041904E3\\ProductVersion", &value, &length));
  EXPECT_STREQ(static_cast<const wchar_t*>(value), L"2.02");
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\041904E3\\OriginalFilename", &value, &length));
  EXPECT_STREQ(static_cast<const wchar_t*>(value), L"QVF_Inverse.DLL");
  // The root path "\\" yields the VS_FIXEDFILEINFO itself.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
  const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 0);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), 2);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), 0);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 2);
}

}  // namespace
}  // namespace qvf::test
