// The child process of qvf-host check, which runs one check.
#pragma once

#include <string>

namespace qvf::host {

// Runs the check `name` on the DLL and writes its result line; the exit code.
int runOneCheck(const std::string& name, const std::string& dllPath);

}  // namespace qvf::host
