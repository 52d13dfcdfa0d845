// The matching rules of RFC 6265 section 5.1 and the public suffix list, for
// the browser cookie jar and the cookie adapter. Internal to the library.
#pragma once

#include <string>
#include <string_view>

#include <Networking/Detail/AsciiCase.h>

namespace Velgar::Networking::detail {

// Section 5.1.2: the one spelling under which hosts and cookie domains are
// compared: ASCII letters lower-cased, an international name as its IDNA
// A-label ("bücher.test" -> "xn--bcher-kva.test"), no trailing dot. A name
// that IDNA refuses keeps its bytes, lower-cased.
std::string canonicalHost(std::string_view host);

// An IPv4 address in dotted form, or an IPv6 one (with or without brackets).
bool isIpAddress(std::string_view host);

// Section 5.1.3: `host` is `domain`, or a name (not an address) ending in
// "." + `domain`. Both canonical.
bool domainMatches(std::string_view host, std::string_view domain);

// Section 5.1.4.
bool pathMatches(std::string_view requestPath, std::string_view cookiePath);
std::string defaultPath(std::string_view requestPath);

// Whether a Domain attribute of `domain` would reach a whole public suffix
// ("com", "co.uk", "github.io"); unlisted top-level names count as public.
bool isPublicSuffix(const std::string& domain);

// The registrable domain ("example.co.uk" for "www.example.co.uk"), the unit
// the per-site limit counts; the name itself for an address or a suffix.
std::string siteOf(const std::string& domain);

}  // namespace Velgar::Networking::detail
