/*
 * Builds the records a plug-in is handed and calls its entry points through the loaded descriptor.
 * Each call fills a zeroed record, opens a PluginCall naming the entry point (Process also passes
 * the frame), then calls the matching descriptor function with the record's address.
 */
#include "host/common/plugin_session.h"

#include <cstring>

#include "host/common/crash_report.h"

namespace qvf::host {

ChannelRecord::ChannelRecord(ShownChannel shown)
    : shown_(std::move(shown)), bytes_(kChannelNameOffset + shown_.name.size() + 1, 0) {
  std::memcpy(bytes_.data() + offsetof(ChannelInfo, id), &shown_.id, sizeof(shown_.id));
  std::memcpy(bytes_.data() + kChannelNameOffset, shown_.name.c_str(), shown_.name.size() + 1);
}

QVF_BOUNDARY int32_t QVF_CDECL everyChannelExists(int64_t) { return 1; }

void PluginSession::init(ChannelExistsFn channelExists) {
  InitInfo info{};
  info.channelExists = channelExists;
  PluginCall call("Init");
  entry().init(&info);
}

int32_t PluginSession::setFormat(int32_t width, int32_t height, int32_t pixelFormat) {
  FormatInfo format{};
  format.width = width;
  format.height = height;
  format.pixelFormat = pixelFormat;
  PluginCall call("SetFormat");
  return entry().setFormat(&format);
}

int32_t PluginSession::setFormat(const FrameGeometry& geometry) {
  return setFormat(geometry.width, geometry.height, geometry.pluginFormat());
}

int32_t PluginSession::process(uint8_t* pixels, ChannelInfo* channel, int64_t frame) {
  FrameInfo info{};
  info.pixels = pixels;
  info.channel = channel;
  PluginCall call("Process", frame);
  return entry().process(&info);
}

void PluginSession::showSettings(HWND hostWindow) {
  // Kept in a member so the address handed to the plug-in stays valid after this call returns.
  hostWindow_ = hostWindow;
  PluginCall call("ShowSettings");
  entry().showSettings(&hostWindow_);
}

void PluginSession::done() {
  PluginCall call("Done");
  entry().done(nullptr);
}

}  // namespace qvf::host
