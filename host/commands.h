// The host's commands: each takes the arguments after its command word and
// returns the process exit code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/options.h"

namespace qvf::host {

int infoCommand(const std::vector<std::string>& args);
int runCommand(const RunOptions& options);
int benchCommand(const BenchOptions& options);
int checkCommand(const std::vector<std::string>& args);
int checkCommand(const std::vector<std::string>& args);

// One command word of qvf-host and its part of the usage text.
struct Command {
  const char* name;
  const char* synopsis;  // "  qvf-host NAME ..." lines
  const char* details;   // what it does, its options
  int (*main)(const std::vector<std::string>& args);
};

// Every command, in the order the usage lists them.
const std::vector<Command>& hostCommands();

// The command named `name`, or nullptr.
const Command* findCommand(std::string_view name);

// The usage text of one command, or of all of them when `command` is nullptr.
std::string usageText(const Command* command);

}  // namespace qvf::host
