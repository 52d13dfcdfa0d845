// The proxy settings of the environment: the conventional variables.
//
//   http_proxy                      -> http=host:port
//   https_proxy, else HTTPS_PROXY   -> https=host:port
//   all_proxy, else ALL_PROXY       -> socks=host:port
//   no_proxy, else NO_PROXY         -> the bypass list
//
// HTTP_PROXY is left alone, as curl does: CGI servers put the client's "Proxy"
// header into it.
#include <Networking/NativeProxyProvider/Linux/ProxyEnvironment.h>

#include <Networking/Detail/PercentEncoding.h>
#include <Networking/NativeProxyProvider/Linux/DesktopProxySettings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Velgar::Networking::detail {
namespace {

// Characters that separate entries or parts of a WinHTTP proxy list.
bool isListSeparator(char c) {
    return std::strchr(";=: \t\n\v\f\r", c) != nullptr;
}

std::optional<std::string> variable(const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        if (name == nullptr) {
            continue;
        }
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return std::string(value);
        }
    }
    return std::nullopt;
}

// The authority of a URL or host[:port] value, split at its last "@" (a
// password may itself hold one) into user information and host[:port].
std::pair<std::optional<std::string>, std::string> authorityOf(const std::string& value) {
    std::string rest = value;
    const std::size_t schemeEnd = rest.find("://");
    if (schemeEnd != std::string::npos) {
        rest.erase(0, schemeEnd + 3);
    }
    rest.erase(std::min(rest.find_first_of("/?#"), rest.size()));
    const std::size_t at = rest.rfind('@');
    if (at == std::string::npos) {
        return {std::nullopt, rest};
    }
    return {rest.substr(0, at), rest.substr(at + 1)};
}

}  // namespace

std::optional<std::string> proxyAddress(const std::string& value) {
    const std::string rest = authorityOf(value).second;
    std::string host = rest;
    std::string port;
    const std::size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (port.empty()) {
        port = "1080";
    }
    const bool hostFits = !host.empty() && std::none_of(host.begin(), host.end(), isListSeparator);
    const bool portFits = std::all_of(port.begin(), port.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
    if (!hostFits || !portFits) {
        return std::nullopt;
    }
    return host + ":" + port;
}

std::optional<std::pair<std::string, std::string>> proxyCredentials(const std::string& value) {
    const std::optional<std::string> userInfo = authorityOf(value).first;
    if (!userInfo || userInfo->empty()) {
        return std::nullopt;
    }
    const std::size_t colon = userInfo->find(':');
    return std::pair(percentDecoded(userInfo->substr(0, colon)),
                     colon == std::string::npos ? std::string()
                                                : percentDecoded(userInfo->substr(colon + 1)));
}

ProxySettings environmentProxySettings() {
    struct Entry {
        const char* scheme;
        const char* lower;
        const char* upper;
    };
    const Entry entries[] = {
        {"http", "http_proxy", nullptr},
        {"https", "https_proxy", "HTTPS_PROXY"},
        {"socks", "all_proxy", "ALL_PROXY"},
    };
    ProxySettings settings;
    std::string list;
    for (const Entry& entry : entries) {
        const std::optional<std::string> value = variable(entry.lower, entry.upper);
        const std::optional<std::string> address = value ? proxyAddress(*value) : std::nullopt;
        if (address) {
            list += (list.empty() ? "" : ";") + std::string(entry.scheme) + "=" + *address;
            if (const auto credentials = proxyCredentials(*value)) {
                settings.credentials.emplace(*address, *credentials);
            }
        }
    }
    if (!list.empty()) {
        settings.list = list;
    }
    settings.bypass = variable("no_proxy", "NO_PROXY");
    return settings;
}

}  // namespace Velgar::Networking::detail
