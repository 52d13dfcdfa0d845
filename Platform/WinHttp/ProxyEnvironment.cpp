// Stand-in for the WinHTTP per-user proxy query where there is no WinHTTP: the
// user's proxy settings are the conventional environment variables.
//
//   http_proxy                      -> http=host:port
//   https_proxy, else HTTPS_PROXY   -> https=host:port
//   all_proxy, else ALL_PROXY       -> socks=host:port
//   no_proxy, else NO_PROXY         -> the bypass list
//
// HTTP_PROXY is left alone, as curl does: CGI servers put the client's "Proxy"
// header into it.
#include <Platform/WinHttp/ProxyEnvironment.h>

#include <Networking/NativeProxyProvider/ProxyQueryRecord.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace Velgar::Platform::WinHttp {
namespace {

using Networking::detail::ProxyChar;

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

void appendCodePoint(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string toUtf16(const std::string& text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2;
            c = lead & 0x1F;
            smallest = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            c = lead & 0x0F;
            smallest = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4;
            c = lead & 0x07;
            smallest = 0x10000;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        valid = valid && c >= smallest && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (valid) {
            appendCodePoint(out, c);
            i += length;
        } else {
            out += u'\uFFFD';
            ++i;
        }
    }
    return out;
}

ProxyChar* allocateUnits(const std::string& text) {
    const std::u16string units = toUtf16(text);
    auto copy = std::make_unique<ProxyChar[]>(units.size() + 1);
    std::copy(units.begin(), units.end(), copy.get());
    copy[units.size()] = 0;
    return copy.release();
}

}  // namespace

std::optional<std::string> proxyAddress(const std::string& value) {
    std::string rest = value;
    const std::size_t schemeEnd = rest.find("://");
    if (schemeEnd != std::string::npos) {
        rest.erase(0, schemeEnd + 3);
    }
    rest.erase(std::min(rest.find_first_of("/?#"), rest.size()));
    // Credentials end at the last "@": a password may itself hold one.
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        rest.erase(0, at + 1);
    }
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

}  // namespace Velgar::Platform::WinHttp

namespace Velgar::Networking::detail {

bool queryCurrentUserProxy(ProxyQueryRecord& record) {
    using Platform::WinHttp::proxyAddress;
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
    std::string list;
    for (const Entry& entry : entries) {
        const std::optional<std::string> value = Platform::WinHttp::variable(entry.lower, entry.upper);
        const std::optional<std::string> address = value ? proxyAddress(*value) : std::nullopt;
        if (address) {
            list += (list.empty() ? "" : ";") + std::string(entry.scheme) + "=" + *address;
        }
    }
    const std::optional<std::string> bypass = Platform::WinHttp::variable("no_proxy", "NO_PROXY");

    // Both strings are built before either is handed over, so a failed
    // allocation leaves the record untouched.
    std::unique_ptr<ProxyChar[]> proxy(list.empty() ? nullptr : Platform::WinHttp::allocateUnits(list));
    std::unique_ptr<ProxyChar[]> proxyBypass(bypass ? Platform::WinHttp::allocateUnits(*bypass) : nullptr);
    record.autoDetect = false;
    record.autoConfigUrl = nullptr;
    record.proxy = proxy.release();
    record.proxyBypass = proxyBypass.release();
    return true;
}

void releaseProxyText(ProxyChar* text) {
    delete[] text;
}

}  // namespace Velgar::Networking::detail
