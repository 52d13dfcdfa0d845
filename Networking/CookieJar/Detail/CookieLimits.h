// How many cookies a jar keeps: per site (BrowserCookieJar: per registrable
// domain; CookieJar: per host) and in all, as browsers bound them (RFC 6265
// section 6.1 asks for at least 50 and 3000). Internal to the library.
#pragma once

#include <cstddef>

namespace Velgar::Networking::detail {

constexpr std::size_t maxCookiesPerSite = 180;
constexpr std::size_t maxCookies = 3000;

}  // namespace Velgar::Networking::detail
