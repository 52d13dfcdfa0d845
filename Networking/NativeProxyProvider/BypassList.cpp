/*
 * Decides whether a URL's host is exempt from the proxy under either of two list syntaxes. Each
 * public function normalises the host once, splits the list into non-empty entries and stops at
 * the first entry that matches, so an empty list exempts nothing. The WinHTTP route peels scheme
 * and port off an entry and matches the rest as a glob. The no_proxy route compares IP hosts by
 * address bits and other hosts by domain suffix. The entry matchers expect a host that has already
 * been through comparableHost.
 */
#include <Networking/NativeProxyProvider/BypassList.h>

#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <Networking/Detail/AsciiCase.h>

namespace Velgar::Networking::detail {
namespace {

// The host as both syntaxes compare it: lower case, no brackets around an
// IPv6 literal, no trailing dot.
std::string comparableHost(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    return asciiLowered(std::move(host));
}

// Falls back to the default port of http or https. Other schemes without a port give "", which no
// entry naming a port can equal.
std::string effectivePort(const Url& url) {
    if (!url.port().empty()) {
        return url.port();
    }
    const std::string scheme = asciiLowered(url.protocol());
    return scheme == "https" ? "443" : scheme == "http" ? "80" : "";
}

// "*" matches any run of characters, everything else itself.
bool globMatches(const std::string& pattern, const std::string& text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starAt = std::string::npos;
    std::size_t resumeAt = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starAt != std::string::npos) {
            // On a mismatch the latest "*" swallows one more character and matching resumes behind
            // it. With "*.b" against "a.b.b", the first ".b" ends too early, so the star grows
            // until it covers "a.b".
            p = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::vector<std::string> splitAtAny(const std::string& text, const char* separators) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Clamping npos to the text size matters: npos + 1 would wrap to 0 and the loop would
        // start over for ever.
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

bool winHttpEntryMatches(std::string entry, const Url& url, const std::string& host) {
    entry = asciiLowered(std::move(entry));
    if (entry == "<local>") {
        // The colon test keeps IPv6 literals, which usually have no dot either, from counting as
        // local names.
        return !host.empty() && host.find('.') == std::string::npos &&
               host.find(':') == std::string::npos;
    }
    const std::size_t schemeEnd = entry.find("://");
    if (schemeEnd != std::string::npos) {
        if (entry.compare(0, schemeEnd, asciiLowered(url.protocol())) != 0) {
            return false;
        }
        entry.erase(0, schemeEnd + 3);
    }
    // A port follows the last ":" unless that colon is inside an IPv6 literal.
    const std::size_t colon = entry.rfind(':');
    const bool bracketed = !entry.empty() && entry.front() == '[';
    // "[::1]:8080" has its last colon after the bracket, so 8080 is a port; "[::1]" does not.
    // Without brackets only a single colon marks a port, which leaves "::1" whole.
    if (colon != std::string::npos &&
        (bracketed ? entry.find(']') < colon : entry.find(':') == colon)) {
        if (entry.compare(colon + 1, std::string::npos, effectivePort(url)) != 0) {
            return false;
        }
        entry.erase(colon);
    }
    // The port has to be gone by now, since brackets are stripped only when "]" is the last
    // character.
    return globMatches(comparableHost(entry), host);
}

struct Address {
    int family = 0;
    std::array<unsigned char, 16> bytes{};
};

bool parseAddress(const std::string& text, Address& address) {
    if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) {
        address.family = AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) {
        address.family = AF_INET6;
        return true;
    }
    return false;
}

bool inNetwork(const Address& host, const Address& network, int bits) {
    if (host.family != network.family) {
        return false;
    }
    for (int i = 0; bits > 0; ++i, bits -= 8) {
        const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
        if ((host.bytes[i] & mask) != (network.bytes[i] & mask)) {
            return false;
        }
    }
    return true;
}

bool noProxyEntryMatches(std::string entry, const std::string& host) {
    entry = comparableHost(std::move(entry));
    Address hostAddress;
    if (parseAddress(host, hostAddress)) {
        const std::size_t slash = entry.find('/');
        Address network;
        if (!parseAddress(entry.substr(0, slash), network)) {
            return false;
        }
        const int maxBits = network.family == AF_INET ? 32 : 128;
        int bits = maxBits;
        if (slash != std::string::npos) {
            const std::string digits = entry.substr(slash + 1);
            // The length and digit checks come first so that std::stoi gets at most three digits
            // and cannot throw.
            if (digits.empty() || digits.size() > 3 ||
                digits.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(digits) > maxBits) {
                return false;
            }
            bits = std::stoi(digits);
        }
        return inNetwork(hostAddress, network, bits);
    }
    if (entry.compare(0, 2, "*.") == 0) {
        entry.erase(0, 2);
    } else if (!entry.empty() && entry.front() == '.') {
        entry.erase(0, 1);
    }
    // An entry of "." is reduced to nothing and would otherwise equal an empty host.
    if (entry.empty()) {
        return false;
    }
    if (host == entry) {
        return true;
    }
    const std::size_t prefix = host.size() > entry.size() ? host.size() - entry.size() : 0;
    // The character before the suffix must be a dot: "corp.example" covers "a.corp.example" but
    // not "mycorp.example". Testing prefix first keeps the index from going below zero.
    return prefix > 0 && host.compare(prefix, entry.size(), entry) == 0 && host[prefix - 1] == '.';
}

}  // namespace

bool bypassedByWinHttpList(const std::string& list, const Url& url) {
    const std::string host = comparableHost(url.host());
    const std::vector<std::string> entries = splitAtAny(list, "; \t\n\v\f\r");
    return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
        return winHttpEntryMatches(entry, url, host);
    });
}

bool bypassedByNoProxyList(const std::string& list, const Url& url) {
    const std::string host = comparableHost(url.host());
    const std::vector<std::string> entries = splitAtAny(list, ", \t\n\v\f\r");
    return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
        // A lone "*" is handled here because noProxyEntryMatches knows no wildcard beyond a
        // leading "*.".
        return entry == "*" || noProxyEntryMatches(entry, host);
    });
}

}  // namespace Velgar::Networking::detail
