// The host's commands; each returns the process exit code.
#pragma once

#include <string>
#include <vector>

#include "host/options.h"

namespace qvf::host {

int infoCommand(const std::vector<std::string>& args);
int runCommand(const RunOptions& options);
int benchCommand(const BenchOptions& options);
int checkCommand(const std::vector<std::string>& args);

}  // namespace qvf::host
