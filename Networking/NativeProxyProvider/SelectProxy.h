// Picking the proxy for a protocol out of a WinHTTP-style proxy list.
//
//   selectProxy("http=alpha:80;https=beta:443", "https");  // Https, "beta", 443
//   selectProxy("http=alpha:80", "ftp");                   // the empty Proxy
//   selectProxy("proxy.corp:8080", "http");                // Http, "proxy.corp", 8080
//
// Pure functions of their arguments; internal.
#pragma once

#include <string>
#include <vector>

#include <Networking/NativeProxyProvider/NativeProxyProvider.h>

namespace Velgar::Networking::detail {

// Splits a list at ";" and at runs of white space. Every segment between two
// separators counts, a leading empty one too; a separator that ends the text
// adds nothing; text without a separator, the empty text included, is one
// segment.
std::vector<std::string> splitEntries(const std::string& list);

// Splits one entry the same way at "=", "://", ":" and runs of white space.
std::vector<std::string> splitParts(const std::string& entry);

// The first entry whose scheme name equals `protocol` byte for byte decides:
// its second part is the host, its third the port. When no entry names the
// protocol, the first entry of the form host ":" port serves it. An entry with
// fewer parts, or no matching entry, gives the empty Proxy. A protocol other
// than "http", "https" and "socks" gives type NoProxy with host and port still
// filled. Throws std::invalid_argument("invalid stoi argument") for a port
// without digits and std::out_of_range("stoi argument out of range") for one
// beyond 32 bits.
IProxyProvider::Proxy selectProxy(const std::string& list, const std::string& protocol);

}  // namespace Velgar::Networking::detail
