// Where the settings file lives: the host's folder, or the user's
// application-data folder when the machine asks for per-user storage, plus an
// optional per-instance folder named on the host's command line, "Plugins\",
// and a file named after the plug-in module itself.
#pragma once

#include <string>

#include "settings/settings_os.h"

namespace qvf {

// The path texts of the settings file (UTF-8).
struct SettingsLocation {
  std::string instanceName;      // empty, or one character (UTF-8) of the lower-cased command line
  std::string settingsDir;       // always ends in "Plugins\"
  std::string moduleName;        // the module's base name, e.g. "QVF_Inverse"
  std::string settingsFileName;  // moduleName + ".ini"
  std::string settingsPath;      // settingsDir + settingsFileName
};

// Classifies a version record: 1 Win32s, 2..6 the Windows 95/98/Me line,
// 7..12 the NT line, 0 unknown platform.
int osClass(const OsVersion& version);

// The instance character named by the command line (UTF-8): it is lower-cased
// (ASCII letters only), then the character after the first "-inst:" is taken,
// and then the one after the first "/inst:" replaces it, also when that switch
// ends the line (empty). A character outside ASCII is its whole UTF-8 sequence.
std::string instanceFromCommandLine(const std::string& commandLine);

// Resolves the location and creates its last folder (only that one). The
// base is the per-user application-data folder + "\Quorvane\" on an NT-line
// system whose registry value StoreInUsersFolder is nonzero, else the host
// executable's folder; when the per-user folder cannot be found, the host's
// folder is used as well. Then "Instances\<c>\" for an instance, then
// "Plugins\". Returns false, out untouched, when the version cannot be read.
bool resolveSettingsPath(SettingsOs& os, const std::string& moduleBaseName, SettingsLocation& out);

// The folder the per-user choice would use for this location: the per-user
// application-data folder + "\Quorvane\", the same instance folder, then
// "Plugins\"; root is the application-data folder itself (which exists).
// False when that folder cannot be found. Nothing is created.
bool perUserSettingsDir(SettingsOs& os, const SettingsLocation& location, std::string& root, std::string& dir);

// Creates every folder of dir below root, one level at a time.
void createFoldersBelow(SettingsOs& os, const std::string& root, const std::string& dir);

}  // namespace qvf
