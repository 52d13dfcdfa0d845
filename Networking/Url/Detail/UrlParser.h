// The URL language, recognised by hand in left-to-right passes. Internal to
// the library.
//
//   detail::UrlParts parts;
//   if (detail::parseUrl("http://u@h.a:80/p?x=1#f", parts)) {
//       parts.host;    // "h.a"
//       detail::forEachQueryItem(parts, [](std::string_view name, std::string_view value,
//                                          bool hasValue) {});
//   }
//
// Two grammars, tried in this order. The first, the library's original
// language, is a full match, under ECMAScript backtracking, of
//   ^(\w+)://(?:([^:/?#]+):?([^:/?#]*)@)?(\w+[^/?#:]+)(?::(\d+))?((?:/[^?#/]*)*)?
//   ((?:[?;&][^#/=&;?]+=[^#/=&;?]*)*)?(?:#([^#:/?]+)?)?
// (split in two here), with the query text walked by [?&;]([^=&?;]+)=([^=&;?]*).
// The second widens it towards RFC 3986 where the first refuses ordinary URLs:
// the host may also be an IPv6 literal in brackets (RFC 3986 IPv6address, kept
// with its brackets), and the query is everything from "?" to "#", its items
// split at "&" and ";", each a name up to the first "=" and a value (which may
// hold "=", "?" and "/") or a bare name. Text the first grammar accepts is
// always read by it, so its readings never change.
// Both are kept in the tests as regular expressions, the reference the parser
// is compared with; UrlParser.cpp shows how each choice of the backtracking
// order is made here without backtracking.
#pragma once

#include <cstddef>
#include <string_view>

namespace Velgar::Networking::detail {

// Views into the parsed text; a part that is absent is empty.
struct UrlParts {
    std::string_view protocol;
    std::string_view user;
    std::string_view password;
    std::string_view host;
    std::string_view port;
    std::string_view path;
    // The query items with their separators, as written; after "?" when
    // `widened`.
    std::string_view query;
    std::string_view anchor;
    // Read by the second grammar.
    bool widened = false;
};

// True when the whole of `text` is a URL; `parts` is then filled. Linear in the
// length of `text`, allocates nothing.
bool parseUrl(std::string_view text, UrlParts& parts);

// The item of a query that parseUrl() gave which begins at `position` (at its
// separator); returns where the next one begins, or the query's size.
std::size_t nextQueryItem(std::string_view query, std::size_t position, std::string_view& name,
                          std::string_view& value);

// The same for a widened query, from `position` (at an item or at a
// separator); `hasValue` is false for a bare name; an empty item gives an
// empty name without a value.
std::size_t nextWidenedQueryItem(std::string_view query, std::size_t position,
                                 std::string_view& name, std::string_view& value, bool& hasValue);

// Calls visit(name, value, hasValue) for each item of the query that
// parseUrl() gave, from left to right, repeated names included; empty items of
// a widened query are skipped.
template <typename Visit>
void forEachQueryItem(const UrlParts& parts, Visit&& visit) {
    std::string_view name;
    std::string_view value;
    const std::string_view query = parts.query;
    for (std::size_t position = 0; position < query.size();) {
        if (!parts.widened) {
            position = nextQueryItem(query, position, name, value);
            visit(name, value, true);
            continue;
        }
        bool hasValue = false;
        position = nextWidenedQueryItem(query, position, name, value, hasValue);
        if (hasValue || !name.empty()) {
            visit(name, value, hasValue);
        }
    }
}

// The 16 bytes of an RFC 3986 IPv6address (no brackets, no zone); false when
// `text` is none.
bool parseIpv6Address(std::string_view text, unsigned char (&bytes)[16]);

}  // namespace Velgar::Networking::detail
