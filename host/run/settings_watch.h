// Whether a run's settings reached the plug-in's settings file. The host
// knows that file only by the place a plug-in of this interface keeps it:
// "Plugins\<DLL base name>.ini" beside the host's executable (under
// "Instances\C\" with -inst:C), or the same below the user's application
// data folder under "Quorvane\" (where a plug-in keeps it when the machine
// says so, or when the host's folder takes no file). It looks at both before
// Init and after Done and speaks only when it is sure something was to be
// saved and nothing was: a channel shown in the run that the file had no
// record of, or no file at all in a folder that takes no new file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvf::host {

class SettingsWatch {
 public:
  // `dllPath` the plug-in as loaded; `instance` the host instance's
  // character ("" for none).
  SettingsWatch(const std::string& dllPath, const std::string& instance);

  // Notes the files as they are; call before Init.
  void before();

  // After Done: "" when nothing is to be said, else the one line (without
  // the "qvf-host: " prefix) that says the settings were not saved and
  // where the host looked. `shown` are the channels the run showed that the
  // host says exist.
  std::string after(const std::vector<int64_t>& shown) const;

 private:
  struct FileState {
    bool exists = false;
    bool read = false;  // bytes hold the whole file
    bool readOnly = false;
    std::string bytes;
    FILETIME written{};
  };
  static FileState stateOf(const std::wstring& path);
  static bool sameState(const FileState& a, const FileState& b);

  std::wstring hostFile_;     // beside the host
  std::wstring perUserFile_;  // below the user's application data folder; empty if none
  bool perUserOnly_ = false;  // the machine keeps plug-in settings per user
  bool watching_ = false;
  FileState hostBefore_;
  FileState perUserBefore_;
};

}  // namespace qvf::host
