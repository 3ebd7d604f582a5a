// The contract between the host application and a plug-in: the records they
// exchange, the interface version, the pixel formats and the host's callback.
// The records themselves are those of the plug-in kit's C header
// (sdk/qvf_plugin.h), which checks every offset either side reads at compile
// time; here they get their C++ names in namespace qvf, so the kit and our own
// code can never disagree. Portable: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/boundary.h"
#include "sdk/qvf_plugin.h"

namespace qvf {

// Host callback: nonzero while the host still knows the channel.
using ::ChannelExistsFn;

using ::ChannelInfo;
using ::FormatInfo;
using ::FrameInfo;
using ::InitInfo;
using ::PluginDescriptor;

using EntryFn = void(QVF_CDECL*)(void*);
using ResultEntryFn = int32_t(QVF_CDECL*)(void*);

enum PixelFormat : int32_t { kPixelFormatYuy2 = QVF_PIXEL_FORMAT_YUY2, kPixelFormatRgb24 = QVF_PIXEL_FORMAT_RGB24 };

// Bytes per pixel of the two pixel formats (YUY2: a pixel pair in 4 bytes).
inline constexpr size_t kBytesPerPixelYuy2 = 2;
inline constexpr size_t kBytesPerPixelRgb24 = 3;

// The plug-in's two exports, looked up by name.
inline constexpr char kVersionExportName[] = QVF_VERSION_EXPORT_NAME;
inline constexpr char kDescriptorExportName[] = QVF_DESCRIPTOR_EXPORT_NAME;
using VersionExportFn = int32_t(QVF_CDECL*)();
using DescriptorExportFn = const PluginDescriptor*(QVF_CDECL*)();

// The descriptor's entry points after its two name fields: init, setFormat,
// process, reserved, showSettings, done.
inline constexpr int kEntryPointCount = 6;

inline constexpr int32_t kInterfaceVersion = QVF_INTERFACE_VERSION;

// Where a ChannelInfo's name starts: a host builds the record as this many
// bytes of header followed by the NUL-terminated name.
inline constexpr size_t kChannelNameOffset = offsetof(ChannelInfo, name);

// The kit's header checks every offset; this ties the entry count to it.
static_assert(sizeof(PluginDescriptor) == 2 * sizeof(const char*) + kEntryPointCount * sizeof(void*));

}  // namespace qvf
