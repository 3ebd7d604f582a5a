// What a check's child process tells its parent: on stdout, one line per
// step ("@ <what>") and one result line at the end ("RESULT PASS <detail>");
// on stderr, the crash report's one error line. Both sides use this file.
#pragma once

#include <string>
#include <string_view>

#include "host/check/checks.h"

namespace qvf::host {

// "PASS", "FAIL" or "SKIP".
const char* outcomeWord(CheckOutcome::Kind kind);

// The lines the child writes.
std::string stepLine(const std::string& what);
std::string resultLine(const CheckOutcome& outcome);

// What the parent reads back from the child's two streams.
struct ChildReport {
  std::string lastStep;     // the last step announced, "" when none
  bool haveResult = false;  // a result line came
  CheckOutcome outcome;     // the last result line
  std::string error;        // the first error line of stderr without its prefix, "" when none
};

ChildReport readChildReport(std::string_view out, std::string_view err);

}  // namespace qvf::host
