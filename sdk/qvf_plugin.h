/* qvf_plugin.h: the interface between a TV-viewer host and a video plug-in
 * DLL (interface version 3), for plug-ins written in C99, C11 or C++.
 *
 * A plug-in is a 32-bit Windows DLL that exports two functions by name,
 * Quorvane_Plugin_PR (ordinal 1) and Quorvane_Plugin_Version (ordinal 2); the
 * .def file beside this header exports them so. The host reads the version,
 * then the descriptor, and drives the plug-in through the descriptor's six
 * entry points: Init once, SetFormat before the first frame and whenever the
 * format changes, Process once per frame, ShowSettings at any time between
 * Init and Done, Done once at the end, after which the host may unload the
 * DLL at once. Reserved is never needed and must do nothing.
 *
 * Everything that crosses the boundary uses the C calling convention (the
 * caller removes the argument): QVF_CDECL spells it out, so no compiler
 * option can change it. Mark every function the host or the system calls
 * (the exports, the entry points, window and dialog procedures) with
 * QVF_BOUNDARY: a host may call on a stack aligned to 4 bytes only.
 *
 * The records are laid out for a 32-bit process: integers and pointers are
 * 4 bytes, little-endian, at the offsets checked at the end of this file.
 * The plug-in may read the named fields only; all other bytes are the host's.
 * This header includes only <stddef.h> and <stdint.h>: no Windows headers. */
#ifndef QVF_PLUGIN_H
#define QVF_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

/* The interface version that Quorvane_Plugin_Version returns. */
#define QVF_INTERFACE_VERSION 3

#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#if defined(__GNUC__)
#define QVF_CDECL __attribute__((__cdecl__))
/* GCC assumes a 16-byte aligned stack on i686; this realigns it on entry. */
#define QVF_BOUNDARY __attribute__((force_align_arg_pointer))
#else
#define QVF_CDECL __cdecl
/* Compilers that assume no more than 4 bytes need nothing. */
#define QVF_BOUNDARY
#endif
#else
/* Elsewhere (a 64-bit build of portable code, say) there is one convention. */
#define QVF_CDECL
#define QVF_BOUNDARY
#endif

/* The host's callback: nonzero while the host still knows the channel. */
typedef int32_t(QVF_CDECL* ChannelExistsFn)(int64_t channelId);

/* The argument of Init. */
typedef struct InitInfo {
  uint32_t hostWord; /* the host's own value: keep it if you like, it means nothing to a plug-in */
  ChannelExistsFn channelExists;
} InitInfo;

/* The argument of SetFormat: the geometry and layout of all later frames. */
typedef struct FormatInfo {
  int32_t width;  /* pixels; any value may come, also 0 or negative */
  int32_t height; /* lines; likewise */
  uint32_t hostValue8;
  int32_t pixelFormat; /* a PixelFormat code, or another value: then leave frames untouched */
  uint32_t hostValue16;
} FormatInfo;

/* The channel being shown. The host sizes the record to hold the name. */
typedef struct ChannelInfo {
  int64_t id; /* the host's channel identifier */
  uint8_t hostBytes8[4];
  char name[1]; /* NUL-terminated 8-bit text stored inline, as long as it is */
} ChannelInfo;

/* The argument of Process. */
typedef struct FrameInfo {
  uint8_t* pixels; /* the frame, changed in place; may be NULL (then return 0) */
  uint8_t hostData4[40];
  ChannelInfo* channel; /* valid whenever pixels is not NULL */
} FrameInfo;

/* Packed layouts without line padding: line 0 at the first byte, each line
 * right after the one before. */
typedef enum PixelFormat {
  /* 2 bytes a pixel, stride 2 x width: pairs of pixels as Y0 U Y1 V. */
  QVF_PIXEL_FORMAT_YUY2 = 0,
  /* 3 bytes a pixel, stride 3 x width. */
  QVF_PIXEL_FORMAT_RGB24 = 1
} PixelFormat;

/* The table the plug-in exports: static, constant, alive as long as the DLL.
 * Every entry point takes one pointer. */
typedef struct PluginDescriptor {
  const char* name;  /* display name, NUL-terminated, code page 1251 */
  const char* name2; /* the same address as name */
  void(QVF_CDECL* init)(InitInfo* info);
  int32_t(QVF_CDECL* setFormat)(FormatInfo* format); /* returns 1 */
  int32_t(QVF_CDECL* process)(FrameInfo* frame);     /* 0 without pixels, else 1 */
  void(QVF_CDECL* reserved)(void* unused);
  /* Points at the host window's handle (an HWND), the owner of any window
   * the plug-in opens. Windows the plug-in opens live in the caller's
   * thread and its message loop, so open them modeless. */
  void(QVF_CDECL* showSettings)(void* hostWindowHandle);
  /* May come on any thread, also inside a message loop of the plug-in's own:
   * when it returns, no window of the plug-in may be left (the host unloads
   * the DLL next). */
  void(QVF_CDECL* done)(void* unused);
} PluginDescriptor;

/* The two exports (define them; the .def file exports them by name with
 * ordinals 1 and 2). Both only return constants. A host looks them up by
 * these names. */
#define QVF_DESCRIPTOR_EXPORT_NAME "Quorvane_Plugin_PR"
#define QVF_VERSION_EXPORT_NAME "Quorvane_Plugin_Version"
#ifdef __cplusplus
extern "C" {
#endif
const PluginDescriptor* QVF_CDECL Quorvane_Plugin_PR(void);
int32_t QVF_CDECL Quorvane_Plugin_Version(void);

#ifdef __cplusplus
}
#endif

/* The layout, checked when the header is compiled for 32-bit x86: a record
 * that does not match fails the build in C and in C++ alike. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define QVF_STATIC_ASSERT(condition, what) static_assert(condition, what)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QVF_STATIC_ASSERT(condition, what) _Static_assert(condition, what)
#else
/* C99 and C++98: an array of negative size fails the build. */
#define QVF_STATIC_ASSERT_JOIN2(a, b) a##b
#define QVF_STATIC_ASSERT_JOIN(a, b) QVF_STATIC_ASSERT_JOIN2(a, b)
#define QVF_STATIC_ASSERT(condition, what) \
  typedef char QVF_STATIC_ASSERT_JOIN(qvf_layout_check_, __LINE__)[(condition) ? 1 : -1]
#endif

#if defined(__i386__) || defined(_M_IX86)
QVF_STATIC_ASSERT(sizeof(void*) == 4, "a plug-in is a 32-bit DLL");
QVF_STATIC_ASSERT(sizeof(int32_t) == 4 && sizeof(int64_t) == 8, "integer sizes");
QVF_STATIC_ASSERT(offsetof(InitInfo, hostWord) == 0, "InitInfo.hostWord at 0");
QVF_STATIC_ASSERT(offsetof(InitInfo, channelExists) == 4, "InitInfo.channelExists at 4");
QVF_STATIC_ASSERT(sizeof(InitInfo) == 8, "InitInfo is 8 bytes");
QVF_STATIC_ASSERT(offsetof(FormatInfo, width) == 0, "FormatInfo.width at 0");
QVF_STATIC_ASSERT(offsetof(FormatInfo, height) == 4, "FormatInfo.height at 4");
QVF_STATIC_ASSERT(offsetof(FormatInfo, pixelFormat) == 12, "FormatInfo.pixelFormat at 12");
QVF_STATIC_ASSERT(sizeof(FormatInfo) == 20, "FormatInfo is 20 bytes");
QVF_STATIC_ASSERT(offsetof(ChannelInfo, id) == 0, "ChannelInfo.id at 0");
QVF_STATIC_ASSERT(offsetof(ChannelInfo, name) == 12, "ChannelInfo.name at 12");
QVF_STATIC_ASSERT(offsetof(FrameInfo, pixels) == 0, "FrameInfo.pixels at 0");
QVF_STATIC_ASSERT(offsetof(FrameInfo, channel) == 44, "FrameInfo.channel at 44");
QVF_STATIC_ASSERT(sizeof(FrameInfo) == 48, "FrameInfo is 48 bytes");
QVF_STATIC_ASSERT(sizeof(PixelFormat) == 4, "PixelFormat codes are 32-bit");
QVF_STATIC_ASSERT(offsetof(PluginDescriptor, name) == 0, "PluginDescriptor.name at 0");
QVF_STATIC_ASSERT(offsetof(PluginDescriptor, name2) == 4, "PluginDescriptor.name2 at 4");
QVF_STATIC_ASSERT(offsetof(PluginDescriptor, init) == 8, "PluginDescriptor.init at 8");
QVF_STATIC_ASSERT(offsetof(PluginDescriptor, setFormat) == 12, "PluginDescriptor.setFormat at 12");
QVF_STATIC_ASSERT(offsetof(PluginDescriptor, process) == 16, "PluginDescriptor.process at 16");
QVF_STATIC_ASSERT(offsetof(PluginDescriptor, reserved) == 20, "PluginDescriptor.reserved at 20");
QVF_STATIC_ASSERT(offsetof(PluginDescriptor, showSettings) == 24, "PluginDescriptor.showSettings at 24");
QVF_STATIC_ASSERT(offsetof(PluginDescriptor, done) == 28, "PluginDescriptor.done at 28");
QVF_STATIC_ASSERT(sizeof(PluginDescriptor) == 32, "PluginDescriptor is 32 bytes");
#endif

#endif /* QVF_PLUGIN_H */
