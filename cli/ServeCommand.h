#pragma once
#include "cli/CommandLine.h"

namespace svx {
// Runs a sharing node until SIGINT or SIGTERM; returns the exit status.
// Call from main before any other thread exists (it blocks the signals).
int runServe(const ServeOptions& options);
}  // namespace svx
