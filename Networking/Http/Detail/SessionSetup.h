// Builds the transport session of one request. Internal to the library.
#pragma once

#include <memory>

#include <Networking/Http/Request.h>
#include <Networking/Transport/ClientContext.h>
#include <Networking/Hops/Session.h>

namespace Velgar::Networking::detail {

// A session carrying the request's URL (read in `target`), headers and
// cookies, the options' time limit, redirect policy, proxy, low-speed abort
// and callbacks, and the client's settings. The session refers to `context`,
// `request` and `options`, which must outlive it.
std::unique_ptr<Session> setupCprSession(const ClientContext& context, RequestTarget target,
                                         const Request& request, const Options& options);
// What that session is set up with, for a driver of its own (a loop's).
// Refers to `request` the same way.
SessionSetup sessionSetupOf(const ClientContext& context, RequestTarget target,
                            const Request& request, const Options& options);

}  // namespace Velgar::Networking::detail
