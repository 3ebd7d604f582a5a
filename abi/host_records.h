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

inline constexpr int32_t kInterfaceVersion = QVF_INTERFACE_VERSION;

// Where a ChannelInfo's name starts: a host builds the record as this many
// bytes of header followed by the NUL-terminated name.
inline constexpr size_t kChannelNameOffset = offsetof(ChannelInfo, name);

}  // namespace qvf
