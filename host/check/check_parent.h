// The parent side of qvf-host check: runs every selected check in a child
// process of a private copy of the host and prints the results.
#pragma once

#include "host/check/check_options.h"

namespace qvf::host {

// The exit code: 0 when no check failed, 1 when one did, 2 for bad use.
int runChecks(const CheckOptions& options);

}  // namespace qvf::host
