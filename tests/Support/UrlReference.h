// The URL language as regular expressions, the reference that the library's
// hand-written parser must agree with byte for byte, and the record in which
// the reference parsers (StdRegexUrl.h, Re2Url.h) and a Url are compared.
//
//   Velgar::Testing::ParsedUrl expected = Velgar::Testing::parseWithRe2(text);
//   Velgar::Testing::ParsedUrl actual = Velgar::Testing::parsedBy(Velgar::Networking::Url(text));
//   if (!(expected == actual)) std::puts(Velgar::Testing::describe(actual).c_str());
//
// The original grammar first: the whole text must match the URL pattern; its
// groups give protocol, user, password, host, port, path, the query text and
// the anchor. The query text is walked with the parameter pattern, left to
// right, and the first occurrence of a name wins. Text it refuses is read by
// the widened pattern (an IPv6 literal as host, the query everything from "?"
// to "#"), whose query splits at "&" and ";" into names up to the first "="
// with their values, or bare names; empty items are skipped and the first
// occurrence of a name wins.
#pragma once

#include <map>
#include <set>
#include <string>

#include <Networking/Url/Url.h>

namespace Velgar::Testing {

inline constexpr char urlPatternText[] =
    R"(^(\w+)://(?:([^:/?#]+):?([^:/?#]*)@)?(\w+[^/?#:]+)(?::(\d+))?((?:/[^?#/]*)*)?((?:[?;&][^#/=&;?]+=[^#/=&;?]*)*)?(?:#([^#:/?]+)?)?)";
inline constexpr char parameterPatternText[] = R"([?&;]([^=&?;]+)=([^=&;?]*))";

// RFC 3986 IPv6address, its nine forms in the RFC's order.
inline std::string ipv6PatternText() {
    const std::string h16 = "[0-9A-Fa-f]{1,4}";
    const std::string dec = "(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])";
    const std::string ls32 = "(?:" + h16 + ":" + h16 + "|" + dec + "\\." + dec + "\\." + dec +
                             "\\." + dec + ")";
    const auto groups = [&h16](const char* count) { return "(?:" + h16 + ":)" + count; };
    const auto upTo = [&h16](const char* count) { return "(?:(?:" + h16 + ":)" + count + h16 + ")?"; };
    return "(?:" + groups("{6}") + ls32 + "|::" + groups("{5}") + ls32 + "|(?:" + h16 + ")?::" +
           groups("{4}") + ls32 + "|" + upTo("{0,1}") + "::" + groups("{3}") + ls32 + "|" +
           upTo("{0,2}") + "::" + groups("{2}") + ls32 + "|" + upTo("{0,3}") + "::" + h16 + ":" +
           ls32 + "|" + upTo("{0,4}") + "::" + ls32 + "|" + upTo("{0,5}") + "::" + h16 + "|" +
           upTo("{0,6}") + "::)";
}

// The original pattern with an IPv6 literal as the other host, and the query
// as everything from "?" to "#" (group 7, without the "?").
inline std::string widenedUrlPatternText() {
    return R"(^(\w+)://(?:([^:/?#]+):?([^:/?#]*)@)?(\w+[^/?#:]+|\[)" + ipv6PatternText() +
           R"(\])(?::(\d+))?((?:/[^?#/]*)*)?(?:\?([^#]*))?(?:#([^#:/?]+)?)?)";
}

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
    // What toString() writes.
    std::string text;
    // Read by the widened pattern (not compared).
    bool widened = false;
};

inline bool operator==(const ParsedUrl& a, const ParsedUrl& b) {
    return a.matched == b.matched && a.protocol == b.protocol && a.user == b.user &&
           a.password == b.password && a.host == b.host && a.port == b.port &&
           a.path == b.path && a.anchor == b.anchor && a.parameters == b.parameters &&
           a.text == b.text;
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
    result.text = url.toString();
    return result;
}

// The widened query split into `parsed.parameters`; the names whose first
// item has no "=" go to `bare`.
inline void splitWidenedQuery(const std::string& query, ParsedUrl& parsed,
                              std::set<std::string>& bare) {
    std::size_t begin = 0;
    while (begin <= query.size()) {
        std::size_t end = query.find_first_of("&;", begin);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string item = query.substr(begin, end - begin);
        begin = end + 1;
        if (item.empty()) {
            continue;
        }
        const std::size_t equals = item.find('=');
        const std::string name = item.substr(0, equals);
        if (parsed.parameters.count(name) != 0) {
            continue;
        }
        parsed.parameters[name] = equals == std::string::npos ? "" : item.substr(equals + 1);
        if (equals == std::string::npos) {
            bare.insert(name);
        }
    }
}

// What toString() writes for a parsed URL: the parameters in map order, bare
// names without "=", no ":" before an empty password, no lone "#".
inline std::string writtenText(const ParsedUrl& p, const std::set<std::string>& bare) {
    if (!p.matched) {
        return {};
    }
    std::string text = p.protocol + "://";
    if (!p.user.empty()) {
        text += p.user + (p.password.empty() ? "" : ":" + p.password) + "@";
    }
    text += p.host + (p.port.empty() ? "" : ":" + p.port) + p.path;
    char separator = '?';
    for (const auto& [name, value] : p.parameters) {
        text += separator + name + (bare.count(name) != 0 ? "" : "=" + value);
        separator = '&';
    }
    return text + (p.anchor.empty() ? "" : "#" + p.anchor);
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
           " text=" + shown(p.text) + " parameters(" + std::to_string(p.parameters.size()) + ")={";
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
