// Builds the transport session of one request. Internal to the library.
#pragma once

#include <memory>

#include <Networking/Http/Request.h>
#include <Networking/Http/Transport/Session.h>

namespace Velgar::Networking {

// A session carrying the request's URL, query, headers and cookies and the
// options' time limit, redirect policy, proxy, low-speed abort and callbacks.
// `request.url` must be valid. The session refers to `options`, which must
// outlive it.
std::unique_ptr<Transport::Session> setupCprSession(const Request& request, const Options& options);

}  // namespace Velgar::Networking
