// A plug-in driven as a host drives it: loaded by PluginModule, then Init,
// SetFormat, Process, ShowSettings and Done through its descriptor. Every call
// is marked for the crash report, so a crash names the entry point (and the
// frame). The one way the host's commands call a plug-in.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "host/common/frame_format.h"
#include "host/common/plugin_module.h"
#include "host/common/shown_channel.h"

namespace qvf::host {

// A ChannelInfo as the host hands it over: the id, four host bytes and the
// name stored inline. It must stay alive until the plug-in is unloaded.
class ChannelRecord {
 public:
  explicit ChannelRecord(ShownChannel shown);
  ChannelInfo* info() { return reinterpret_cast<ChannelInfo*>(bytes_.data()); }
  const ShownChannel& shown() const { return shown_; }

 private:
  ShownChannel shown_;
  std::vector<uint8_t> bytes_;
};

// The host's answer to the plug-in's ChannelExistsFn when it knows every channel.
QVF_BOUNDARY int32_t QVF_CDECL everyChannelExists(int64_t channelId);

class PluginSession {
 public:
  // `channel` is the one Process names unless a call names another.
  explicit PluginSession(ShownChannel channel) : channel_(std::move(channel)) {}

  // Loads the DLL; false with the loader's reason.
  bool load(const std::string& path, std::string* error) { return module_.load(path, error); }
  void unload() { module_.unload(); }

  void init(ChannelExistsFn channelExists = everyChannelExists);
  int32_t setFormat(int32_t width, int32_t height, int32_t pixelFormat);
  int32_t setFormat(const FrameGeometry& geometry);
  int32_t process(uint8_t* pixels, int64_t frame = -1) { return process(pixels, channel_.info(), frame); }
  int32_t process(uint8_t* pixels, ChannelInfo* channel, int64_t frame);
  // Hands over the host window's handle (by its address, as hosts do).
  void showSettings(HWND hostWindow);
  void done();

  const PluginModule& module() const { return module_; }
  const PluginDescriptor& entry() const { return module_.descriptor(); }

 private:
  PluginModule module_;
  ChannelRecord channel_;
  HWND hostWindow_ = nullptr;
};

}  // namespace qvf::host
