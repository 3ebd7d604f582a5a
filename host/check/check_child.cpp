// The child side of qvf-host check: runs one check in this process and
// reports its steps and result to the parent (check_protocol.h).
#include "host/check/check_child.h"

#include <windows.h>

#include "host/check/check_protocol.h"
#include "host/check/checks.h"
#include "host/common/console.h"
#include "host/common/exit_codes.h"

namespace qvf::host {

void checkStep(const std::string& what) { writeOut(stepLine(what)); }

void writeCheckResult(const CheckOutcome& outcome) { writeOut(resultLine(outcome)); }

void endCheckProcess(const CheckOutcome& outcome) {
  writeCheckResult(outcome);
  // Threads of the plug-in may still run or hold locks: nothing of it may run
  // again (no DLL detach), so the process ends here.
  TerminateProcess(GetCurrentProcess(), 0);
  ExitProcess(0);
}

int runOneCheck(const std::string& name, const std::string& dllPath) {
  for (const CheckDefinition& check : allChecks()) {
    if (name == check.name) {
      writeCheckResult(check.run(dllPath));
      return kExitOk;
    }
  }
  return printError(kExitBadUse, "check: no check is named \"" + name + "\"");
}

}  // namespace qvf::host
