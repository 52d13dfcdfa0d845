#include <Networking/Http/Transport/RequestCookies.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <Networking/Http/Detail/AsciiCase.h>
#include <Networking/Http/Transport/Encoding.h>

namespace Velgar::Networking::detail {
namespace {

// RFC 6265 section 5.1.3.
bool domainMatches(const std::string& host, const std::string& domain, bool hostOnly) {
    if (equalIgnoringCase(host, domain)) {
        return true;
    }
    // The size test also keeps the subtractions below from wrapping.
    if (hostOnly || host.size() <= domain.size()) {
        return false;
    }
    const std::string tail = host.substr(host.size() - domain.size());
    return host[host.size() - domain.size() - 1] == '.' && equalIgnoringCase(tail, domain);
}

// RFC 6265 section 5.1.4.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    // Cookie path "/docs" covers "/docs" and "/docs/a" but not "/docsearch"; the comparison is
    // case-sensitive.
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) {
        return false;
    }
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
           requestPath[cookiePath.size()] == '/';
}

}  // namespace

std::string cookieFieldValue(const std::map<std::string, std::string>& cookies,
                             const std::vector<std::string>& replaced) {
    std::string field;
    std::size_t plain = 0;  // the length without escapes, which are rare
    for (const auto& [name, value] : cookies) {
        // Three more bytes cover "=" and "; ". For a=1 and b=2 this reserves 10, and the text
        // takes 8.
        plain += name.size() + value.size() + 3;
    }
    field.reserve(plain);
    for (const auto& [name, value] : cookies) {
        std::string encodedName = encodeCookieName(name);
        // Compared after encoding, since the names in replaced are in encoded form.
        if (std::find(replaced.begin(), replaced.end(), encodedName) != replaced.end()) {
            continue;
        }
        if (!field.empty()) {
            field += "; ";
        }
        field += encodedName;
        field += '=';
        field += encodeCookieValue(value);
    }
    return field;
}

std::optional<ResponseCookie> cookieFromEngineLine(const std::string& line) {
    std::vector<std::string> columns;
    std::size_t start = 0;
    // Six tabs must be found. The value is whatever follows the sixth, so it may be empty or hold
    // tabs itself.
    for (int column = 0; column < 6; ++column) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            return std::nullopt;
        }
        columns.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    ResponseCookie cookie;
    std::string domain = columns[0];
    const std::string httpOnlyPrefix = "#HttpOnly_";
    if (domain.compare(0, httpOnlyPrefix.size(), httpOnlyPrefix) == 0) {
        cookie.httpOnly = true;
        domain.erase(0, httpOnlyPrefix.size());
    }
    if (!domain.empty() && domain.front() == '.') {
        domain.erase(0, 1);
    }
    cookie.domain = std::move(domain);
    cookie.hostOnly = columns[1] != "TRUE";
    cookie.path = columns[2];
    cookie.secure = columns[3] == "TRUE";
    const long long expiry = std::strtoll(columns[4].c_str(), nullptr, 10);
    // Zero marks a session cookie, and strtoll also gives zero for text without a number; expires
    // then stays empty and engineSends skips the time test.
    if (expiry != 0) {
        cookie.expires = std::chrono::system_clock::time_point(std::chrono::seconds(expiry));
    }
    cookie.name = columns[5];
    cookie.value = line.substr(start);
    return cookie;
}

bool engineSends(const ResponseCookie& cookie, const std::string& host, const std::string& path,
                 bool secureChannel, std::time_t now) {
    if (cookie.secure && !secureChannel) {
        return false;
    }
    if (cookie.expires &&
        *cookie.expires <= std::chrono::system_clock::from_time_t(now)) {
        return false;
    }
    return domainMatches(host, cookie.domain, cookie.hostOnly) && pathMatches(path, cookie.path);
}

}  // namespace Velgar::Networking::detail
