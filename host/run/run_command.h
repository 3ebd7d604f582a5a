// qvf-host run: the command's entry point, for the command table.
#pragma once

#include <string>
#include <vector>

namespace qvf::host {

// Takes the arguments after the command word; returns the exit code.
int runCommand(const std::vector<std::string>& args);

}  // namespace qvf::host
