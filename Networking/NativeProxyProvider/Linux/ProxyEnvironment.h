// How a proxy variable such as http_proxy, or a desktop's proxy address, is
// read into a proxy list entry.
//
//   proxyAddress("http://user:secret@proxy.example:3128/");  // "proxy.example:3128"
//   proxyAddress("proxy.example");                           // "proxy.example:1080"
//   proxyAddress("");                                        // nullopt
//   proxyCredentials("http://user:secret@proxy.example/");   // {"user", "secret"}
//
// Internal.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace Velgar::Networking::detail {

// host ":" port out of a URL or host[:port]: any scheme, credentials and path
// dropped, port 1080 when none is given. nullopt for a value that names no
// host, or whose host or port cannot be written into a WinHTTP proxy list.
std::optional<std::string> proxyAddress(const std::string& value);

// The percent-decoded user and password of such a value, when it has them
// ("http://bob:p%40ss@proxy:3128" gives bob and p@ss).
std::optional<std::pair<std::string, std::string>> proxyCredentials(const std::string& value);

}  // namespace Velgar::Networking::detail
