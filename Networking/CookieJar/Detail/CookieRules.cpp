#include <Networking/CookieJar/Detail/CookieRules.h>

#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif
#include <libpsl.h>

#include <memory>

namespace Velgar::Networking::detail {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

struct PslDeleter {
    void operator()(psl_ctx_t* context) const { psl_free(context); }
};

// The newer of the list compiled into libpsl and the system's copy
// (Debian's publicsuffix package), loaded once and only read afterwards.
const psl_ctx_t* suffixList() {
    static const std::unique_ptr<psl_ctx_t, PslDeleter> latest(psl_latest(nullptr));
    return latest ? latest.get() : psl_builtin();
}

}  // namespace

std::string canonicalHost(std::string_view host) {
    std::string result(host);
    for (char& c : result) {
        c = lower(c);
    }
    return result;
}

bool isIpAddress(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string text(host);
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

bool domainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) {
        return true;
    }
    return !domain.empty() && host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.' && !isIpAddress(host);
}

bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) {
        return false;
    }
    return requestPath.size() == cookiePath.size() ||
           (!cookiePath.empty() && cookiePath.back() == '/') ||
           requestPath[cookiePath.size()] == '/';
}

std::string defaultPath(std::string_view requestPath) {
    if (requestPath.empty() || requestPath.front() != '/') {
        return "/";
    }
    const std::size_t lastSlash = requestPath.rfind('/');
    return lastSlash == 0 ? "/" : std::string(requestPath.substr(0, lastSlash));
}

bool isPublicSuffix(const std::string& domain) {
    return psl_is_public_suffix(suffixList(), domain.c_str()) != 0;
}

std::string siteOf(const std::string& domain) {
    if (isIpAddress(domain)) {
        return domain;
    }
    const char* registrable = psl_registrable_domain(suffixList(), domain.c_str());
    return registrable != nullptr ? std::string(registrable) : domain;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace Velgar::Networking::detail
