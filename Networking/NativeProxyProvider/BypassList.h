// Whether a proxy bypass list exempts a URL, in the two syntaxes users meet.
//
//   bypassedByWinHttpList("<local>;*.corp.example", Url("http://intranet/"));  // true
//   bypassedByNoProxyList("localhost,.corp.example", Url("https://a.corp.example/"));  // true
//
// Names compare without regard to ASCII case and to a trailing dot. Internal.
#pragma once

#include <string>

#include <Networking/Url/Url.h>

namespace Velgar::Networking::detail {

// WinHTTP's syntax: entries separated by ";" or white space, each an optional
// "scheme://", a host pattern in which "*" stands for any run of characters,
// and an optional ":port"; "<local>" names every host without a dot.
bool bypassedByWinHttpList(const std::string& list, const Url& url);

// The no_proxy syntax: comma-separated entries (white space around them
// ignored); "*" exempts every host; a name, with or without a leading "." or
// "*.", exempts itself and its subdomains; an IP literal exempts that address,
// and one followed by "/bits" its network.
bool bypassedByNoProxyList(const std::string& list, const Url& url);

}  // namespace Velgar::Networking::detail
