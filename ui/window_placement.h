// Where the settings window opens, as a rule on rectangles alone.
#pragma once

#include <windows.h>

namespace qvf::ui {

// Where the window goes when it opens. saved is the stored position (-100,
// -100 when none), own the window's rectangle as created, host the host
// window's, screen the primary screen's size. A stored position is used as it
// is unless it is the "none" pair or starts at or beyond the screen's right or
// bottom edge; otherwise the window is centred on the host window and pulled
// inside the screen (left and top edges last).
POINT settingsWindowPlacement(POINT saved, const RECT& own, const RECT& host, SIZE screen);

}  // namespace qvf::ui
