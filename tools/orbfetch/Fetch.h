// Carries out an Invocation: each URL in turn through one client chain, the
// output written as the options ask. Returns orbfetch's exit status.
#pragma once

#include <Networking/Networking.h>

#include "Invocation.h"

namespace Orbfetch {

int fetchAll(const Invocation& invocation, Velgar::Networking::IHttpClient& client);

// Seconds since the epoch as "2024-05-01T12:00:00Z".
std::string formatIso8601(long long seconds);

}  // namespace Orbfetch
