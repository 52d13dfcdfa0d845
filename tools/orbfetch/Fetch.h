// Carries out an Invocation: each URL in turn through one client chain, the
// output written as the options ask. Returns orbfetch's exit status.
#pragma once

#include <functional>
#include <string>

#include <Networking/Networking.h>

#include "ClientChain.h"
#include "Invocation.h"

namespace Orbfetch {

// `restartOutput` is the slot that the chain's attempt announcements call
// (see buildClientChain): each transfer points it at its own output.
int fetchAll(const Invocation& invocation, const ClientChain& chain, std::function<void()>& restartOutput);

// Seconds since the epoch as "2024-05-01T12:00:00Z".
std::string formatIso8601(long long seconds);

}  // namespace Orbfetch
