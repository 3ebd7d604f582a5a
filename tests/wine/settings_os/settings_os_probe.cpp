// Prints what the settings store would learn from the system about where its
// file lives: the registry value, the resolved path and whether the path's
// folder exists afterwards. Driven by registry_location.sh in a wine prefix
// of its own.
#include <windows.h>

#include <cstdio>

#include "settings/location.h"
#include "win32/settings_os_win.h"

int main() {
  qvf::win32::WindowsSettingsOs os;
  qvf::SettingsLocation location;
  const bool resolved = qvf::resolveSettingsPath(os, "QVF_Inverse", location);
  const DWORD attributes = GetFileAttributesA(location.settingsDir.c_str());
  const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  std::printf("store=%u\n", static_cast<unsigned>(os.readStoreInUsersFolder()));
  std::printf("resolved=%d\n", resolved ? 1 : 0);
  std::printf("path=%s\n", location.settingsPath.c_str());
  std::printf("folder=%d\n", folder ? 1 : 0);
  return 0;
}
