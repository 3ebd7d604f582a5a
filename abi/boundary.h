// Markers for the code that other modules call and that calls them: the
// boundary's stack alignment and the calling convention of the host records.
// Both are defined once, in the plug-in kit's header (sdk/qvf_plugin.h):
//  - QVF_BOUNDARY marks every function the outside world calls (exports,
//    entry points, window and dialog procedures, callbacks): such callers may
//    hand over a stack aligned to 4 bytes only.
//  - QVF_CDECL is the C calling convention of the exports, the entry points
//    and the host's callback, spelled out so no compiler option can change
//    it. It uses the reserved spelling: the Windows headers define "cdecl"
//    away, which would give the same type another name in files that
//    include them.
#pragma once

#include "sdk/qvf_plugin.h"
