// Reading a Set-Cookie field value as RFC 6265 section 5.2 (with the
// RFC 6265bis changes browsers ship) describes it. Internal to the library.
//
//   std::optional<Cookie> cookie = detail::parseSetCookie(
//       "id=7; Path=/app; Max-Age=60; Secure", Url("https://a.example/app/x"), now);
//   // id=7, path "/app", expiry now + 60 s, secure; domain "" (host-only)
//
// Syntax only: whether the cookie may be stored for that URL (domain, Secure,
// prefixes, limits) is the jar's decision.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include <Networking/CookieJar/CookieJar.h>

namespace Velgar::Networking::detail {

// The cookie a field sent with a response from `origin` sets, with its `url`
// set to `origin`, `domain` canonical without a leading dot (empty: none
// given), `path` the Path attribute or the default path of `origin`, and an
// expiry from Max-Age (winning over Expires), relative to `now`. A Max-Age of
// zero or less gives an expiry in the past: the cookie deletes its namesake.
// Nothing when the field holds control bytes or has neither name nor value.
std::optional<Cookie> parseSetCookie(std::string_view field, const Url& origin,
                                     std::chrono::system_clock::time_point now);

// Section 5.1.1's cookie-date; nothing when no date can be read.
std::optional<std::chrono::system_clock::time_point> parseCookieDate(std::string_view text);

// Seconds since 1970 as a time point, clamped to what the clock can hold.
std::chrono::system_clock::time_point timeFromSeconds(long long seconds);

}  // namespace Velgar::Networking::detail
