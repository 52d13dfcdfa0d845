// -v: the client's wire trace on standard error, as curl shows it ("* " for
// the transport's remarks, "> " for the request head, "< " for the response
// head). Credentials are not shown: the values of Authorization and
// Proxy-Authorization fields are replaced with "[hidden]", and the password
// of a URL in a remark (libcurl names the proxy it took from the
// environment) with "***".
#pragma once

#include <functional>
#include <string>

#include <Networking/Http/ClientSettings.h>

namespace Orbfetch {

std::function<void(Velgar::Networking::TraceKind, const std::string&)> standardErrorTrace();

// One trace line as printed, without its line end.
std::string traceLine(Velgar::Networking::TraceKind kind, const std::string& line);

}  // namespace Orbfetch
