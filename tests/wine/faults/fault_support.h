// The fault tests' host: one load of the real DLL from Init to Done, frames of
// chosen channels checked against the reference transforms, the settings
// texts the tests expect, and small file helpers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "transforms/frame_transforms.h"
#include "wine/common/host_folder.h"
#include "wine/common/plugin_loader.h"

namespace qvf::test {

// Channels the host still knows; nullptr-free: every save asks about each record.
inline std::set<int64_t>& faultKnownChannels() {
  static std::set<int64_t> channels;
  return channels;
}
inline int32_t QVF_CDECL faultChannelKnown(int64_t id) { return faultKnownChannels().count(id) != 0 ? 1 : 0; }

struct Switches {
  uint32_t hMirror = 0, vMirror = 0, invColor = 0;
  bool operator==(const Switches&) const = default;
};

// Settings text as the plug-in writes it.
inline std::string settingsHeader(int32_t x, int32_t y, int32_t common) {
  return "[DIALOG]\r\nDlgWndPosX=" + std::to_string(x) + "\r\nDlgWndPosY=" + std::to_string(y) +
         "\r\n[SETTINGS]\r\nCommon=" + std::to_string(common) + "\r\n";
}
inline std::string settingsSection(const std::string& name, Switches s) {
  return "[" + name + "]\r\nHMirror=" + std::to_string(s.hMirror) + "\r\nVMirror=" + std::to_string(s.vMirror) +
         "\r\nInvColor=" + std::to_string(s.invColor) + "\r\n";
}

// The old settings of most fault tests: Common mode off, channel 105 mirrored
// and inverted, a DEFAULT section that seeds new channels with a flip (and so
// makes any save differ from the file).
inline std::string oldSettingsText() {
  return settingsHeader(40, 50, 0) + settingsSection("DEFAULT", {0, 1, 0}) + settingsSection("COMMON", {0, 0, 1}) +
         settingsSection("105", {1, 0, 1});
}

// One load of the DLL: Init on construction, Done on finish() (or destruction).
class PluginSession {
 public:
  PluginSession() : plugin_() {
    if (!plugin_.loaded()) return;
    descriptor_ = plugin_.descriptor();
    InitInfo info{0x5EEDu, &faultChannelKnown};
    descriptor_->init(&info);
  }
  ~PluginSession() { finish(); }
  PluginSession(const PluginSession&) = delete;
  PluginSession& operator=(const PluginSession&) = delete;

  bool ready() const { return descriptor_ != nullptr; }
  void finish() {
    if (descriptor_ != nullptr) descriptor_->done(nullptr);
    descriptor_ = nullptr;
    plugin_.unload();
  }
  // finish(), and the milliseconds the Done call itself took.
  double finishTimed() {
    LARGE_INTEGER frequency{}, start{}, end{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (descriptor_ != nullptr) descriptor_->done(nullptr);
    QueryPerformanceCounter(&end);
    descriptor_ = nullptr;
    plugin_.unload();
    return static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
  }

  // One RGB24 frame of the channel; true when it came out as the reference
  // transforms make it with the given switches.
  bool frameTransformedAs(int64_t channelId, Switches s) {
    constexpr int32_t kWidth = 12, kHeight = 5;
    std::vector<uint8_t> pixels(kWidth * kHeight * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> expected = pixels;
    transforms::ref::processFrame(expected.data(), kWidth, kHeight, 1, s.hMirror, s.vMirror, s.invColor);
    FormatInfo format = makeFormat(kWidth, kHeight, 1);
    descriptor_->setFormat(&format);
    ChannelRecord channel(channelId, "Channel " + std::to_string(channelId));
    FrameInfo frame = makeFrame(pixels.data(), &channel);
    return descriptor_->process(&frame) == 1 && pixels == expected;
  }

  // A frame of each channel, so each gets a record.
  void touchChannels(int64_t first, int count) {
    std::vector<uint8_t> pixels(8 * 2 * 2, 0x40);
    FormatInfo format = makeFormat(8, 2, 0);
    descriptor_->setFormat(&format);
    for (int64_t id = first; id < first + count; ++id) {
      ChannelRecord channel(id, "Channel " + std::to_string(id));
      FrameInfo frame = makeFrame(pixels.data(), &channel);
      descriptor_->process(&frame);
    }
  }

 private:
  LoadedPlugin plugin_;
  const PluginDescriptor* descriptor_ = nullptr;
};

inline bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Names of everything in the Plugins folder other than the settings file
// itself and its backup copy: a temporary file of a save would show here.
inline std::vector<std::string> strayFiles() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((pluginsFolder() + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != ".." && name != "QVF_Inverse.ini" && name != "QVF_Inverse.ini.bak") {
      names.push_back(name);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

inline std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace qvf::test
