// The module's one settings window, as the entry points use it. The window
// object lives as long as the module; only its window comes and goes.
#pragma once

#include <windows.h>

namespace qvf::ui {

// ShowSettings: opens the window owned by hostWindow, or focuses and flashes
// the one already open.
void openSettings(HWND hostWindow);
// Done: destroys the window if it is open (its position goes to the store).
void closeSettings();
// Channel change: posts the open window a refresh. Any thread; never waits.
void postRefresh();
// Whether the window exists.
bool settingsOpen();

}  // namespace qvf::ui
