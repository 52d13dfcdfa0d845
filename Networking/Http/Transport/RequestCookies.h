// How a request's own cookies reach the server. Internal to the library.
//
// They belong to the host of the request URL and must go to that host only,
// also on redirect hops back to it, never to another host a redirect leads
// to. libcurl's CURLOPT_COOKIE cannot do that: it goes out on every hop. So
// the cookies are handed to libcurl's cookie engine as host-only cookies of
// the request host, where they also share one Cookie header with cookies that
// servers set on earlier hops:
//
//   const auto lines = engineCookieLines({{"session", "s1"}}, "http://127.0.0.1:8080/a");
//   // *lines == {"127.0.0.1\tFALSE\t/\tFALSE\t<expiry>\tsession\ts1"}: give each to
//   // CURLOPT_COOKIELIST, and leave these lines out of the cookies reported.
//
// When the engine cannot carry them unchanged (see engineCookieLines), the
// caller sends cookieHeaderValue as a "Cookie:" field of CURLOPT_HTTPHEADER
// instead, which libcurl drops on a redirect to another host, port or scheme.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <Networking/Http/Transport/Response.h>

namespace Velgar::Networking::Transport {

// "a=1; b=2": names and values encoded with encodeCookieName and
// encodeCookieValue, in the order given.
std::string cookieHeaderValue(const std::vector<Cookie>& cookies);

// Netscape cookie-file lines that make libcurl's engine send exactly
// `cookies` (encoded as in cookieHeaderValue) to the host of `url` and to no
// other host, written as the engine itself lists them. Empty when the engine
// would refuse, alter, cap or mis-scope any of them: a host libcurl may
// rewrite before matching (not plain letters, digits, ".", "-", "_"), a
// "__Secure-"/"__Host-" name on a URL that is not https (the engine sends
// such a cookie only over a secure channel), more cookies or a longer Cookie
// header than libcurl sends, or a line the engine does not take back as
// given (an empty name, for one).
std::optional<std::vector<std::string>> engineCookieLines(const std::vector<Cookie>& cookies,
                                                          const std::string& url);

}  // namespace Velgar::Networking::Transport
