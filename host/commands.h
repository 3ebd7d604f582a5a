// The host's command table: each command takes the arguments after its
// command word and returns the process exit code; main() only dispatches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvf::host {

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
