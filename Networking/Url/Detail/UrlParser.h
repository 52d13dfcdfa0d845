// The URL language, recognised by hand in one left-to-right pass. Internal to
// the library.
//
//   detail::UrlParts parts;
//   if (detail::parseUrl("http://u@h.a:80/p?x=1#f", parts)) {
//       parts.host;    // "h.a"
//       detail::forEachQueryItem(parts.query, [](std::string_view name, std::string_view value) {});
//   }
//
// The language and every capture are those of a full match, under ECMAScript
// backtracking, of
//   ^(\w+)://(?:([^:/?#]+):?([^:/?#]*)@)?(\w+[^/?#:]+)(?::(\d+))?((?:/[^?#/]*)*)?
//   ((?:[?;&][^#/=&;?]+=[^#/=&;?]*)*)?(?:#([^#:/?]+)?)?
// (split in two here), with the query text walked by [?&;]([^=&?;]+)=([^=&;?]*).
// Those patterns are kept in the tests as the reference the parser is compared
// with; UrlParser.cpp shows how each choice of the backtracking order is made
// here without backtracking.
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
    // The query items with their separators, as written.
    std::string_view query;
    std::string_view anchor;
};

// True when the whole of `text` is a URL; `parts` is then filled. Linear in the
// length of `text`, allocates nothing.
bool parseUrl(std::string_view text, UrlParts& parts);

// The item of a query that parseUrl() gave which begins at `position` (at its
// separator); returns where the next one begins, or the query's size.
std::size_t nextQueryItem(std::string_view query, std::size_t position, std::string_view& name,
                          std::string_view& value);

// Calls visit(name, value) for each item of a query that parseUrl() gave, from
// left to right, repeated names included.
template <typename Visit>
void forEachQueryItem(std::string_view query, Visit&& visit) {
    std::string_view name;
    std::string_view value;
    for (std::size_t position = 0; position < query.size();) {
        position = nextQueryItem(query, position, name, value);
        visit(name, value);
    }
}

}  // namespace Velgar::Networking::detail
