// The command line of orbfetch: options, their checks and --help.
#pragma once

#include <optional>

#include "Invocation.h"

namespace Orbfetch {

struct ParsedCommandLine {
    // Empty when orbfetch is to stop at once with `exitCode` (after --help,
    // --version, or an error already printed to stderr).
    std::optional<Invocation> invocation;
    int exitCode = 0;
};

ParsedCommandLine parseCommandLine(int argc, char** argv);

}  // namespace Orbfetch
