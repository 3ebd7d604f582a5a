// The results of qvf-host check as JSON (--json FILE).
#pragma once

#include <string>
#include <vector>

#include "host/check/checks.h"

namespace qvf::host {

struct CheckResult {
  std::string name;
  CheckOutcome outcome;
};

// How many of the results are of that kind.
int countOf(const std::vector<CheckResult>& results, CheckOutcome::Kind kind);

// {"plugin", "checks": [{"name", "result", "detail"}...], "passed", "failed", "skipped"}
std::string jsonReport(const std::string& plugin, const std::vector<CheckResult>& results);

}  // namespace qvf::host
