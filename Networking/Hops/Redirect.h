// How a redirect is followed: where its Location leads, and what of the
// request goes on to the next hop. Internal to the library.
//
//   detail::RedirectTarget next = detail::resolveLocation(hopUrl, "../b?x=1");
//   if (!next.url) { /* next.error, next.message: the request ends */ }
//   if (detail::turnsIntoGet(303, "POST")) { /* GET, no body, no Content-* */ }
//   detail::dropFields(lines, detail::isOriginBoundField);
//
// A Location is resolved against the URL of the hop that sent it by RFC 3986
// section 5.2 (libcurl's URL parser, with the one reference it resolves
// otherwise mended), never read through the Url grammar.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <Networking/Transport/RequestTarget.h>
#include <Networking/Transport/TransportError.h>
#include <Networking/Url/Url.h>

namespace Velgar::Networking::detail {

struct RedirectTarget {
    // Null when the Location cannot be followed; `error` and `message` (which
    // names the Location) then say why, and `curlCode` is what curl gives.
    CurlUrl url;
    TransportError error = TransportError::Ok;
    std::string message;
    int curlCode = 0;
};

// A status whose Location is followed: 3xx but 304, which is no redirect.
constexpr bool isRedirectStatus(int status) {
    return status >= 300 && status < 400 && status != 304;
}

// `location` against `base`; only http and https targets are followed.
RedirectTarget resolveLocation(CURLU* base, const std::string& location);

// RFC 9110 section 15.4.4: a 303 is followed with GET, without the body;
// a HEAD stays a HEAD. 301, 302, 307 and 308 keep method and body.
bool turnsIntoGet(int status, std::string_view method);

// Fields for the origin of the request URL alone: credentials (for the
// origin and for a proxy) and the caller's Host.
bool isOriginBoundField(std::string_view line);
// Fields that describe a body, which go when the body goes.
bool isContentField(std::string_view line);
// Whether a header line ("Name: value" or "Name;") names `name`.
bool namesField(std::string_view line, std::string_view name);

// `url` as a Url built part by part (scheme, host, port, path; never read
// through the Url grammar), for the cookie engine.
Url urlOf(CURLU* url);

// Gives `to` the user and password of `from` when it has no user of its
// own; with `drop`, takes them away from `to` instead.
void carryCredentials(CURLU* from, CURLU* to, bool drop);

// `lines` without those `drop` picks.
std::vector<std::string> withoutFields(const std::vector<std::string>& lines,
                                       bool (*drop)(std::string_view));

}  // namespace Velgar::Networking::detail
