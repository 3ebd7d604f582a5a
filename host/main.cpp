// qvf-host: a reference host for plug-ins of this interface, as a console
// program (under wine on Linux).
#include <windows.h>

#include <string>
#include <vector>

#include "host/commands.h"
#include "host/console.h"
#include "host/crash_report.h"
#include "host/text.h"

int wmain(int argc, wchar_t** argv) {
  using namespace qvf::host;
  installCrashReport();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(toUtf8(argv[i]));
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    if (args.empty()) {
      writeErr(usageText());
      return kExitBadUse;
    }
    writeOut(usageText());
    return kExitOk;
  }
  std::string command = args[0];
  args.erase(args.begin());
  std::string error;
  if (command == "info") return infoCommand(args);
  if (command == "check") return checkCommand(args);
  if (command == "run") {
    RunOptions options;
    if (!parseRunOptions(args, &options, &error)) return fail(kExitBadUse, error);
    return runCommand(options);
  }
  if (command == "bench") {
    BenchOptions options;
    if (!parseBenchOptions(args, &options, &error)) return fail(kExitBadUse, error);
    return benchCommand(options);
  }
  return fail(kExitBadUse, "unknown command \"" + command + "\" (info, run, bench or check; --help for usage)");
}
