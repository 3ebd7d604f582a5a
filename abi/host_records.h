// The contract between the host application and a plug-in: the records they
// exchange, the interface version, the pixel formats and the host's callback.
// The records are laid out for a 32-bit process: every offset either side
// reads is checked below for the i686 build. Portable: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/boundary.h"

namespace qvf {

// Host callback: nonzero while the host still knows the channel.
using ChannelExistsFn = int32_t(QVF_CDECL*)(int64_t channelId);

struct InitInfo {
  uint32_t hostWord;
  ChannelExistsFn channelExists;
};

struct FormatInfo {
  int32_t width;
  int32_t height;
  uint32_t hostValue8;
  int32_t pixelFormat;
  uint32_t hostValue16;
};

struct ChannelInfo {
  int64_t id;
  uint8_t hostBytes8[4];
  char name[1];  // NUL-terminated text stored inline; the host sizes the record
};

struct FrameInfo {
  uint8_t* pixels;
  uint8_t hostData4[40];
  ChannelInfo* channel;
};

using EntryFn = void(QVF_CDECL*)(void*);
using ResultEntryFn = int32_t(QVF_CDECL*)(void*);

struct PluginDescriptor {
  const char* name;
  const char* name2;  // the same address as name
  void(QVF_CDECL* init)(InitInfo*);
  int32_t(QVF_CDECL* setFormat)(FormatInfo*);
  int32_t(QVF_CDECL* process)(FrameInfo*);
  void(QVF_CDECL* reserved)(void*);
  void(QVF_CDECL* showSettings)(void* hostWindowHandle);
  void(QVF_CDECL* done)(void*);
};

enum PixelFormat : int32_t { kPixelFormatYuy2 = 0, kPixelFormatRgb24 = 1 };

// Bytes per pixel of the two pixel formats (YUY2: a pixel pair in 4 bytes).
inline constexpr size_t kBytesPerPixelYuy2 = 2;
inline constexpr size_t kBytesPerPixelRgb24 = 3;

// The plug-in's two exports, looked up by name.
inline constexpr char kVersionExportName[] = "Quorvane_Plugin_Version";
inline constexpr char kDescriptorExportName[] = "Quorvane_Plugin_PR";
using VersionExportFn = int32_t(QVF_CDECL*)();
using DescriptorExportFn = const PluginDescriptor*(QVF_CDECL*)();

// The descriptor's entry points after its two name fields: init, setFormat,
// process, reserved, showSettings, done.
inline constexpr int kEntryPointCount = 6;

inline constexpr int32_t kInterfaceVersion = 3;

// Where a ChannelInfo's name starts: a host builds the record as this many
// bytes of header followed by the NUL-terminated name.
inline constexpr size_t kChannelNameOffset = offsetof(ChannelInfo, name);

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(void*) == 4);
static_assert(offsetof(InitInfo, hostWord) == 0);
static_assert(offsetof(InitInfo, channelExists) == 4);
static_assert(sizeof(InitInfo) == 8);
static_assert(offsetof(FormatInfo, width) == 0);
static_assert(offsetof(FormatInfo, height) == 4);
static_assert(offsetof(FormatInfo, pixelFormat) == 12);
static_assert(sizeof(FormatInfo) == 20);
static_assert(offsetof(FrameInfo, pixels) == 0);
static_assert(offsetof(FrameInfo, channel) == 44);
static_assert(sizeof(FrameInfo) == 48);
static_assert(offsetof(ChannelInfo, id) == 0);
static_assert(kChannelNameOffset == 12);
static_assert(sizeof(PluginDescriptor) == 2 * sizeof(const char*) + kEntryPointCount * sizeof(void*));
static_assert(offsetof(PluginDescriptor, name) == 0);
static_assert(offsetof(PluginDescriptor, name2) == 4);
static_assert(offsetof(PluginDescriptor, init) == 8);
static_assert(offsetof(PluginDescriptor, setFormat) == 12);
static_assert(offsetof(PluginDescriptor, process) == 16);
static_assert(offsetof(PluginDescriptor, reserved) == 20);
static_assert(offsetof(PluginDescriptor, showSettings) == 24);
static_assert(offsetof(PluginDescriptor, done) == 28);
#endif

}  // namespace qvf
