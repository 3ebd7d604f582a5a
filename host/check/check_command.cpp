// qvf-host check: a conformance checker for any plug-in of this interface.
// The parent (check_parent.cpp) runs each check in a child process of its
// own (check_child.cpp); the two speak through check_protocol.h.
#include "host/check/check_command.h"

#include "host/check/check_child.h"
#include "host/check/check_options.h"
#include "host/check/check_parent.h"
#include "host/common/console.h"
#include "host/common/exit_codes.h"

namespace qvf::host {

int checkCommand(const std::vector<std::string>& args) {
  CheckOptions options;
  std::string error;
  if (!parseCheckOptions(args, &options, &error)) return printError(kExitBadUse, error);
  if (!options.childCheck.empty()) return runOneCheck(options.childCheck, options.pluginPath);
  return runChecks(options);
}

}  // namespace qvf::host
