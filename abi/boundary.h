// Markers for the code that other modules call and that calls them: the
// boundary's stack alignment and the calling convention of the host records.
#pragma once

// Marker for every function the outside world calls (exports, entry points,
// window and dialog procedures, callbacks): such callers may hand over a
// stack aligned to 4 bytes only.
#if defined(_WIN32) && defined(__i386__)
#define QVF_BOUNDARY __attribute__((force_align_arg_pointer))
#else
#define QVF_BOUNDARY
#endif

// The C calling convention of the exports, the entry points and the host's
// callback, spelled out so no compiler option can change it. Written with
// the reserved spelling: the Windows headers define "cdecl" away, which
// would give the same type another name in files that include them.
#if defined(_WIN32) && defined(__i386__)
#define QVF_CDECL __attribute__((__cdecl__))
#else
#define QVF_CDECL
#endif
