// The command line of qvf-host check (and of the child process that runs
// one check).
#pragma once

#include <string>
#include <vector>

namespace qvf::host {

struct CheckOptions {
  std::string pluginPath;
  std::string prepareFolder;
  std::vector<std::string> only;  // check names or classes; empty: every check
  std::string jsonPath;
  std::string childCheck;  // set in the child: the one check to run
};

// Parses the arguments that follow the command word; false with a one-line
// reason on error. Every option may be given once; --only takes a comma
// list without empty names.
bool parseCheckOptions(const std::vector<std::string>& args, CheckOptions* options, std::string* error);

}  // namespace qvf::host
