// Carries out an Invocation: each URL in turn, or all at once on one loop
// (--parallel), through one client chain, the output written as the options
// ask. Returns orbfetch's exit status: that of the first transfer to fail.
#pragma once

#include <string>

#include <Networking/Networking.h>

#include "ClientChain.h"
#include "Invocation.h"

namespace Orbfetch {

int fetchAll(const Invocation& invocation, const ClientChain& chain);

// Seconds since the epoch as "2024-05-01T12:00:00Z".
std::string formatIso8601(long long seconds);

}  // namespace Orbfetch
