// The URL language as two regular expressions, the reference that the
// library's hand-written parser must agree with byte for byte, and the record
// in which the reference parsers (StdRegexUrl.h, Re2Url.h) and a Url are
// compared.
//
//   Velgar::Testing::ParsedUrl expected = Velgar::Testing::parseWithRe2(text);
//   Velgar::Testing::ParsedUrl actual = Velgar::Testing::parsedBy(Velgar::Networking::Url(text));
//   if (!(expected == actual)) std::puts(Velgar::Testing::describe(actual).c_str());
//
// The whole text must match the URL pattern; its groups give protocol, user,
// password, host, port, path, the query text and the anchor. The query text is
// walked with the parameter pattern, left to right, and the first occurrence of
// a name wins.
#pragma once

#include <map>
#include <string>

#include <Networking/Url/Url.h>

namespace Velgar::Testing {

inline constexpr char urlPatternText[] =
    R"(^(\w+)://(?:([^:/?#]+):?([^:/?#]*)@)?(\w+[^/?#:]+)(?::(\d+))?((?:/[^?#/]*)*)?((?:[?;&][^#/=&;?]+=[^#/=&;?]*)*)?(?:#([^#:/?]+)?)?)";
inline constexpr char parameterPatternText[] = R"([?&;]([^=&?;]+)=([^=&;?]*))";

struct ParsedUrl {
    bool matched = false;
    std::string protocol;
    std::string user;
    std::string password;
    std::string host;
    std::string port;
    std::string path;
    std::string anchor;
    std::map<std::string, std::string> parameters;
};

inline bool operator==(const ParsedUrl& a, const ParsedUrl& b) {
    return a.matched == b.matched && a.protocol == b.protocol && a.user == b.user &&
           a.password == b.password && a.host == b.host && a.port == b.port &&
           a.path == b.path && a.anchor == b.anchor && a.parameters == b.parameters;
}

inline bool operator!=(const ParsedUrl& a, const ParsedUrl& b) { return !(a == b); }

// A Url's fields; a valid Url counts as a match.
inline ParsedUrl parsedBy(const Networking::Url& url) {
    ParsedUrl result;
    result.matched = url.isValid();
    result.protocol = url.protocol();
    result.user = url.userInfo().user;
    result.password = url.userInfo().password;
    result.host = url.host();
    result.port = url.port();
    result.path = url.path();
    result.anchor = url.anchor();
    result.parameters = url.parameters();
    return result;
}

// One line per record, long fields shortened, for failure messages.
inline std::string describe(const ParsedUrl& p) {
    const auto shown = [](const std::string& field) {
        constexpr std::size_t limit = 80;
        return "'" +
               (field.size() <= limit ? field
                                      : field.substr(0, limit) + "...(" +
                                            std::to_string(field.size()) + " bytes)") +
               "'";
    };
    std::string out = p.matched ? "matched" : "no match";
    out += " protocol=" + shown(p.protocol) + " user=" + shown(p.user) +
           " password=" + shown(p.password) + " host=" + shown(p.host) +
           " port=" + shown(p.port) + " path=" + shown(p.path) + " anchor=" + shown(p.anchor) +
           " parameters(" + std::to_string(p.parameters.size()) + ")={";
    std::size_t listed = 0;
    for (const auto& [name, value] : p.parameters) {
        if (++listed > 8) {
            out += " ...";
            break;
        }
        out += " " + shown(name) + "=" + shown(value);
    }
    return out + " }";
}

}  // namespace Velgar::Testing
