/*
 * Works out where the settings file goes, using the OS version, a registry choice, the host
 * command line and the module name. Every system call goes through SettingsOs. osClass turns the
 * version record into a class number. resolveSettingsPath combines that class with the per-user
 * flag to pick a base folder, then appends the instance and "Plugins\" folders and fills
 * SettingsLocation. perUserSettingsDir rebuilds the per-user variant of the same layout, and
 * createFoldersBelow creates its folders one level at a time.
 */
#include "settings/location.h"

namespace qvf {
namespace {

constexpr uint32_t kOsVersionInfoExSize = 156;
constexpr uint32_t kOsVersionInfoSize = 148;
constexpr uint32_t kPlatformWin32s = 0;
constexpr uint32_t kPlatformWindows = 1;
constexpr uint32_t kPlatformNt = 2;
constexpr int kFirstNtClass = 7;
// Carries both backslashes because it is appended directly to the application-data path.
constexpr const char* kPerUserFolder = "\\Quorvane\\";

// The host executable's folder, up to and including its last backslash.
std::string hostFolder(SettingsOs& os) {
  std::string exe = os.hostExePath();
  const size_t slash = exe.rfind('\\');
  // With no backslash in the path the base is empty, and the settings path becomes relative.
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

constexpr bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text after the first occurrence of the switch: one character (a whole
// UTF-8 sequence), or nothing when the switch ends the line. Sets found when
// the switch occurs.
std::string charAfter(const std::string& text, const char* switchText, bool& found) {
  const size_t at = text.find(switchText);
  found = at != std::string::npos;
  if (!found) return {};
  const size_t next = at + std::char_traits<char>::length(switchText);
  // Example: in "x -inst:é" the two UTF-8 bytes of é are taken; the continuation loop below
  // extends end past the second byte.
  if (next >= text.size()) return std::string();
  size_t end = next + 1;
  while (end < text.size() && isUtf8Continuation(text[end])) ++end;
  return text.substr(next, end - next);
}

}  // namespace

int osClass(const OsVersion& version) {
  // The second byte of the CSD text, compared against service-pack letters on the 95/98/Me line.
  const char servicePack = version.csdVersion[1];
  switch (version.platformId) {
    case kPlatformWin32s:
      return 1;
    case kPlatformWindows:
      if (version.majorVersion != 4) return 2;
      switch (version.minorVersion) {
        case 0:
          // Example: platform 1, version 4.0, csdVersion " C" gives class 3.
          return servicePack == 'B' || servicePack == 'C' ? 3 : 2;
        case 10:
          return servicePack == 'A' || servicePack == 'B' ? 5 : 4;
        case 90:
          return 6;
        default:
          return 2;
      }
    case kPlatformNt:
      if (version.majorVersion == 5) {
        switch (version.minorVersion) {
          case 0: return 8;
          case 1: return 9;
          case 2: return 10;
          default: return 7;
        }
      }
      if (version.majorVersion == 6) {
        switch (version.minorVersion) {
          case 0: return 11;
          case 1: return 12;
          default: return 7;
        }
      }
      // Any other NT version, older or newer, gets 7, the lowest NT class, which still passes the
      // kFirstNtClass test.
      return 7;
    default:
      return 0;
  }
}

std::string instanceFromCommandLine(const std::string& commandLine) {
  std::string lowered = commandLine;
  // ASCII only, as the C runtime's tolower in its default locale.
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  bool found = false;
  std::string instance = charAfter(lowered, "-inst:", found);
  // The same flag is reused, so only "/inst:" decides. Example: "-INST:A /inst:" lowers to
  // "-inst:a /inst:", gives "a", then "" replaces it.
  const std::string slashInstance = charAfter(lowered, "/inst:", found);
  if (found) instance = slashInstance;
  return instance;
}

bool resolveSettingsPath(SettingsOs& os, const std::string& moduleBaseName, SettingsLocation& out) {
  OsVersion version{};
  if (!os.getVersion(version, kOsVersionInfoExSize)) {
    // Cleared so fields left by the failed larger call do not carry into the smaller one.
    version = OsVersion{};
    if (!os.getVersion(version, kOsVersionInfoSize)) return false;
  }
  const int systemClass = osClass(version);
  const uint32_t storeInUsersFolder = os.readStoreInUsersFolder();

  std::string base;
  std::string appData;
  if (systemClass >= kFirstNtClass && storeInUsersFolder != 0 && os.getAppDataFolder(appData) &&
      !appData.empty()) {
    base = appData + kPerUserFolder;
  } else {
    // Also when the per-user folder cannot be found: a path from the root
    // of the current drive would be no place for the file.
    base = hostFolder(os);
  }

  const std::string instance = instanceFromCommandLine(os.commandLine());
  if (!instance.empty()) base += "Instances\\" + instance + "\\";
  base += "Plugins\\";
  // Only the final folder is requested; its parents are not created here.
  os.createDirectory(base);

  out.instanceName = instance;
  out.settingsDir = base;
  out.moduleName = moduleBaseName;
  out.settingsFileName = moduleBaseName + ".ini";
  out.settingsPath = out.settingsDir + out.settingsFileName;
  return true;
}

bool perUserSettingsDir(SettingsOs& os, const SettingsLocation& location, std::string& root, std::string& dir) {
  std::string appData;
  if (!os.getAppDataFolder(appData) || appData.empty()) return false;
  root = appData + "\\";
  dir = appData + kPerUserFolder;
  if (!location.instanceName.empty()) dir += "Instances\\" + location.instanceName + "\\";
  dir += "Plugins\\";
  return true;
}

void createFoldersBelow(SettingsOs& os, const std::string& root, const std::string& dir) {
  // dir must strictly extend root. Example: root "C:\D\", dir "C:\D\Quorvane\Plugins\" creates
  // "C:\D\Quorvane\" and then "C:\D\Quorvane\Plugins\".
  if (dir.size() <= root.size() || dir.compare(0, root.size(), root) != 0) return;
  for (size_t slash = dir.find('\\', root.size()); slash != std::string::npos; slash = dir.find('\\', slash + 1)) {
    os.createDirectory(dir.substr(0, slash + 1));
  }
}

}  // namespace qvf
