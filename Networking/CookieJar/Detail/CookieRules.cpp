/*
 * Brings host names to one comparable spelling and answers the domain, path and public-suffix
 * questions that cookie storage asks. The comparisons work on bytes, so names must pass through
 * canonicalHost before they reach domainMatches. International names go through toALabels, which
 * has one body built on the Windows API and one on libidn2. isPublicSuffix and siteOf read one
 * suffix list, set up on first use.
 */
#include <Networking/CookieJar/Detail/CookieRules.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <idn2.h>
#endif
#include <libpsl.h>

#include <cstdlib>

#include <memory>
#include <optional>
#include <string>

#include <Networking/Detail/AsciiCase.h>

namespace Velgar::Networking::detail {
namespace {

struct PslDeleter {
    void operator()(psl_ctx_t* context) const { psl_free(context); }
};

// The newer of the list compiled into libpsl and the system's copy
// (Debian's publicsuffix package), loaded once and only read afterwards.
const psl_ctx_t* suffixList() {
    // A local static is initialised once even when several threads arrive together. A failed load
    // is remembered as well, and later calls then use the built-in list.
    static const std::unique_ptr<psl_ctx_t, PslDeleter> latest(psl_latest(nullptr));
    return latest ? latest.get() : psl_builtin();
}

#if defined(_WIN32)
// The system's own IDNA conversion; the text is UTF-16 on its way through.
std::optional<std::string> toALabels(const std::string& host) {
    // This call only measures. The length is passed explicitly, so no terminating zero is counted,
    // and malformed UTF-8 gives 0.
    const int wideSize = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host.data(),
                                             static_cast<int>(host.size()), nullptr, 0);
    if (wideSize <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host.data(), static_cast<int>(host.size()),
                        wide.data(), wideSize);
    const int asciiSize = IdnToAscii(0, wide.data(), wideSize, nullptr, 0);
    if (asciiSize <= 0) {
        return std::nullopt;
    }
    std::wstring ascii(static_cast<std::size_t>(asciiSize), L'\0');
    if (IdnToAscii(0, wide.data(), wideSize, ascii.data(), asciiSize) != asciiSize) {
        return std::nullopt;
    }
    // Every character of an A-label is ASCII.
    return std::string(ascii.begin(), ascii.end());
}
#else
std::optional<std::string> toALabels(const std::string& host) {
    char* label = nullptr;
    std::optional<std::string> result;
    // Nontransitional processing keeps letters such as "ß" distinct instead of turning them into
    // "ss"; the NFC flag composes accents first, so both spellings of "ü" give one label.
    if (idn2_to_ascii_8z(host.c_str(), &label, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) ==
            IDN2_OK &&
        label != nullptr) {
        result = label;
    }
    idn2_free(label);
    return result;
}
#endif

}  // namespace

std::string canonicalHost(std::string_view host) {
    // Strips every trailing dot: "example.com.." becomes "example.com", and "." becomes empty.
    while (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    std::string result(host);
    bool ascii = true;
    for (char& c : result) {
        c = asciiLower(c);
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (ascii) {
        return result;
    }
    if (std::optional<std::string> label = toALabels(result)) {
        result = std::move(*label);
        for (char& c : result) {
            c = asciiLower(c);
        }
    }
    return result;
}

bool isIpAddress(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string text(host);
    // Sixteen bytes hold either address family; only whether parsing succeeds matters.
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
    // Equal lengths are tested first, which keeps the last index within the text. "/app" covers
    // "/app/x" but not "/apple".
    return requestPath.size() == cookiePath.size() ||
           (!cookiePath.empty() && cookiePath.back() == '/') ||
           requestPath[cookiePath.size()] == '/';
}

std::string defaultPath(std::string_view requestPath) {
    if (requestPath.empty() || requestPath.front() != '/') {
        return "/";
    }
    const std::size_t lastSlash = requestPath.rfind('/');
    // "/app/x" gives "/app", while "/x" gives "/".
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

}  // namespace Velgar::Networking::detail
