// qvf-host: a reference host for plug-ins of this interface, as a console
// program (under wine on Linux).
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/common/console.h"
#include "host/common/crash_report.h"
#include "host/common/exit_codes.h"
#include "host/common/text.h"
#include "qvf_version.h"

namespace {

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

bool isVersion(const std::string& arg) { return arg == "--version" || arg == "-V"; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace qvf::host;
  installCrashReport();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(toUtf8(argv[i]));
  if (args.empty()) {
    writeErr(usageText(nullptr));
    return kExitBadUse;
  }
  if (isHelp(args[0]) || args[0] == "help") {
    const Command* about = args.size() > 1 ? findCommand(args[1]) : nullptr;
    writeOut(usageText(about));
    return kExitOk;
  }
  if (isVersion(args[0])) {
    if (args.size() > 1) return printError(kExitBadUse, args[0] + " takes no arguments");
    // Both spellings: the one the about box shows and the file version.
    writeOut("qvf-host " QVF_ABOUT_VERSION_TEXT " (file version " QVF_VERSION ")\n");
    return kExitOk;
  }
  const Command* command = findCommand(args[0]);
  if (command == nullptr) {
    std::string names;
    for (const Command& each : hostCommands()) names += (names.empty() ? "" : ", ") + std::string(each.name);
    return printError(kExitBadUse, "unknown command \"" + args[0] + "\" (" + names + "; --help for usage)");
  }
  args.erase(args.begin());
  // "qvf-host run ... --help" describes the command instead of running it.
  if (std::any_of(args.begin(), args.end(), isHelp)) {
    writeOut(usageText(command));
    return kExitOk;
  }
  return command->main(args);
}
