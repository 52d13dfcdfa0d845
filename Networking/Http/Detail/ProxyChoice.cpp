/*
 * Turns proxy text, from Options::proxy or from the environment, into the ProxyRoute that
 * putProxyRoute() sets on a libcurl handle. readProxyOption() settles an explicit option once,
 * while routeFor() consults the environment for the scheme and host it is given, so two hosts may
 * get different routes. Both sources go through readProxyText() but part ways on text it cannot
 * read: the option is refused with a message, the variable's value goes to libcurl as it stands.
 */
#include <Networking/Http/Detail/ProxyChoice.h>

#include <algorithm>
#include <cstdlib>

#include <Networking/Detail/PercentEncoding.h>
#include <Networking/Detail/AsciiCase.h>
#include <Networking/NativeProxyProvider/BypassList.h>
#include <Networking/Url/Url.h>

namespace Velgar::Networking::detail {
namespace {

// The pieces of one proxy text. User and password are already percent-decoded, an IPv6 host keeps
// its brackets, and an empty port means that none was given.
struct ProxyText {
    // Lower-cased; empty when the text has none.
    std::string scheme;
    bool hasCredentials = false;
    std::string user;
    std::string password;
    std::string host;
    std::string port;
};

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Letters of any script (UTF-8 bytes) too, for libcurl's IDN support.
bool isHostCharacter(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%' ||
           static_cast<unsigned char>(c) >= 0x80;
}

std::optional<ProxyText> readProxyText(const std::string& text, std::string& problem) {
    ProxyText read;
    std::string rest = text;
    const std::size_t schemeEnd = rest.find("://");
    // Text without "://" leaves the scheme empty for the caller to choose; "://proxy" is
    // malformed.
    if (schemeEnd != std::string::npos) {
        read.scheme = asciiLowered(rest.substr(0, schemeEnd));
        bool wellFormed = !read.scheme.empty() && isAlpha(read.scheme[0]);
        for (char c : read.scheme) {
            wellFormed = wellFormed && (isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.');
        }
        if (!wellFormed) {
            problem = "the proxy's scheme is malformed";
            return std::nullopt;
        }
        rest.erase(0, schemeEnd + 3);
    }
    // A path, query or fragment plays no part.
    rest.erase(std::min(rest.find_first_of("/?#"), rest.size()));
    // Credentials end at the last "@": a password may itself hold one.
    const std::size_t at = rest.rfind('@');
    // The path had to go first, or an "@" inside it would be taken for the end of the credentials.
    if (at != std::string::npos) {
        const std::string userInfo = rest.substr(0, at);
        rest.erase(0, at + 1);
        // Split before decoding, so that an encoded colon (%3A) stays part of the user name.
        // Without a colon the whole text is the user.
        const std::size_t colon = userInfo.find(':');
        read.user = percentDecoded(userInfo.substr(0, colon));
        if (colon != std::string::npos) {
            read.password = percentDecoded(userInfo.substr(colon + 1));
        }
        // A bare "@" before the host counts as no credentials.
        read.hasCredentials = !userInfo.empty();
    }
    std::string portText;
    bool hasPort = false;
    // An IPv6 address holds colons itself, so the port is looked for only after the bracket:
    // "[::1]:8080" gives host "[::1]" and port "8080".
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) {
            problem = "the proxy's IPv6 address lacks its closing \"]\"";
            return std::nullopt;
        }
        read.host = rest.substr(0, close + 1);
        for (std::size_t i = 1; i < close; ++i) {
            const char c = rest[i];
            if (!(c == ':' || c == '.' || c == '%' || isAlpha(c) || isDigit(c))) {
                problem = "the proxy's IPv6 address holds a character no address holds";
                return std::nullopt;
            }
        }
        const std::string after = rest.substr(close + 1);
        if (!after.empty() && after[0] != ':') {
            problem = "the proxy's IPv6 address is followed by something other than a port";
            return std::nullopt;
        }
        hasPort = !after.empty();
        portText = hasPort ? after.substr(1) : "";
    } else {
        // An IPv6 address without brackets ends in a refusal: "fe80::1" splits into host "fe80"
        // and port ":1", which is not a number.
        const std::size_t colon = rest.find(':');
        read.host = rest.substr(0, colon);
        hasPort = colon != std::string::npos;
        portText = hasPort ? rest.substr(colon + 1) : "";
        for (char c : read.host) {
            if (!isHostCharacter(c)) {
                problem = "the proxy's host holds a character no host name holds";
                return std::nullopt;
            }
        }
    }
    if (read.host.empty()) {
        problem = "the proxy names no host";
        return std::nullopt;
    }
    if (hasPort) {
        // At most five digits, which keeps atol() within range; 65536 passes here and fails the
        // bound below. A colon with nothing after it is refused.
        bool digits = !portText.empty() && portText.size() <= 5;
        for (char c : portText) {
            digits = digits && isDigit(c);
        }
        if (!digits || std::atol(portText.c_str()) < 1 || std::atol(portText.c_str()) > 65535) {
            problem = "the proxy's port is not a number from 1 to 65535";
            return std::nullopt;
        }
        read.port = portText;
    }
    return read;
}

// libcurl's own default port: 443 for an HTTPS proxy, else 1080.
ProxyRoute routeOf(const ProxyText& read, const std::string& scheme) {
    ProxyRoute route;
    route.address = scheme + "://" + read.host + (read.port.empty() ? "" : ":" + read.port);
    route.shown = scheme + "://" + read.host + ":" +
                  (read.port.empty() ? (scheme == "https" ? "443" : "1080") : read.port);
    route.hasCredentials = read.hasCredentials;
    route.user = read.user;
    route.password = read.password;
    return route;
}

// The variable's value when it is set, even to "" (curl stops looking there).
const char* variable(const char* name) { return std::getenv(name); }

}  // namespace

ProxyRoute ProxyChoice::routeFor(const std::string& scheme, const std::string& host) const {
    // An explicit option gives the same route for every host: the no_proxy list is read only on
    // the environment's side.
    return fromEnvironment ? environmentRoute(scheme, host) : route;
}

std::optional<ProxyChoice> readProxyOption(const std::string& text, std::string& problem) {
    ProxyChoice choice;
    if (text.empty()) {
        return choice;
    }
    // Any text turns the environment off, even the one that asks for a direct connection, which
    // leaves the route as constructed.
    choice.fromEnvironment = false;
    if (equalIgnoringCase(text, directProxyText)) {
        return choice;
    }
    const std::optional<ProxyText> read = readProxyText(text, problem);
    if (!read) {
        problem = "Options::proxy cannot be used: " + problem;
        return std::nullopt;
    }
    // Only host and port count: the proxy is an HTTP proxy whatever the scheme.
    choice.route = routeOf(*read, "http");
    return choice;
}

ProxyRoute environmentRoute(const std::string& scheme, const std::string& host) {
    const char* noProxy = variable("no_proxy");
    // Only an unset variable moves the search on: no_proxy set to "" hides NO_PROXY, and nothing
    // is bypassed.
    if (noProxy == nullptr) {
        noProxy = variable("NO_PROXY");
    }
    if (noProxy != nullptr && *noProxy != '\0') {
        Url url;
        url.setProtocol(scheme);
        url.setHost(host);
        if (bypassedByNoProxyList(noProxy, url)) {
            return {};
        }
    }
    // For "https" the search runs https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY, and the first
    // one set wins.
    const std::string lower = asciiLowered(scheme) + "_proxy";
    const char* value = variable(lower.c_str());
    if (value == nullptr && lower != "http_proxy") {
        // HTTP_PROXY is left alone: CGI servers put a client's Proxy field there.
        std::string upper = lower;
        for (char& c : upper) {
            // Clearing bit 0x20 makes an ASCII letter upper case ('s' 0x73 to 'S' 0x53); other
            // characters must be left out, as a digit would turn into a control byte.
            c = isAlpha(c) ? static_cast<char>(c & ~0x20) : c;
        }
        value = variable(upper.c_str());
    }
    if (value == nullptr) {
        value = variable("all_proxy");
    }
    if (value == nullptr) {
        value = variable("ALL_PROXY");
    }
    // An empty value that ended the search means no proxy: https_proxy set to "" overrules
    // all_proxy.
    if (value == nullptr || *value == '\0') {
        return {};
    }
    std::string ignored;
    const std::optional<ProxyText> read = readProxyText(value, ignored);
    if (!read) {
        // libcurl reads it, and reports what it cannot read.
        ProxyRoute route;
        route.address = value;
        return route;
    }
    // The environment's scheme counts: socks5://, https://...
    return routeOf(*read, read->scheme.empty() ? "http" : read->scheme);
}

void putProxyRoute(CURL* handle, const ProxyRoute& route) {
    // "": no proxy at all, where null would have libcurl read the environment.
    curl_easy_setopt(handle, CURLOPT_PROXY, route.address.c_str());
    // The bypass list was already applied when the route was chosen; "" keeps libcurl from
    // applying the environment's own list again.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
    // Null clears credentials that an earlier route may have left on the handle. Set apart from
    // the address, they need no encoding and may hold ':' or '@'.
    curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME,
                     route.hasCredentials ? route.user.c_str() : nullptr);
    curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD,
                     route.hasCredentials ? route.password.c_str() : nullptr);
}

}  // namespace Velgar::Networking::detail
