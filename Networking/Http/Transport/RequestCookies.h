// How cookies travel on each hop of a transfer. Internal to the library.
//
// A request's own cookies belong to the origin (scheme, host, port) of the
// request URL: they go out as CURLOPT_COOKIE text, which libcurl puts into
// the same one Cookie field as the cookies its engine holds for the hop (those
// that servers set on earlier hops), and only on hops to that origin. The
// engine sees only cookies that servers set, so what it lists at the end is
// exactly what the servers of the transfer set.
//
//   std::string text = detail::cookieFieldValue(request.cookies, {});   // "a=1; b=2"
//   // On a later hop whose engine cookies the server renewed:
//   detail::cookieFieldValue(request.cookies, {"a"});                   // "b=2"
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <Networking/Http/Response.h>

namespace Velgar::Networking::detail {

// "a=1; b=2": names and values encoded with encodeCookieName and
// encodeCookieValue, in map order, leaving out the (encoded) names in
// `replaced`.
std::string cookieFieldValue(const std::map<std::string, std::string>& cookies,
                             const std::vector<std::string>& replaced);

// A line of libcurl's CURLINFO_COOKIELIST (Netscape format: domain, tail
// match, path, secure, expiry, name, value; "#HttpOnly_" before the domain of
// an http-only cookie). Empty when the line has too few columns.
std::optional<ResponseCookie> cookieFromEngineLine(const std::string& line);

// Whether libcurl's engine sends `cookie` on a request to `host` and `path`
// over a secure (or, for libcurl, loopback) channel or not, at `now`.
bool engineSends(const ResponseCookie& cookie, const std::string& host, const std::string& path,
                 bool secureChannel, std::time_t now);

}  // namespace Velgar::Networking::detail
