#include <Networking/NativeProxyProvider/SelectProxy.h>

#include <Networking/Detail/Latin1Pattern.h>

#include <re2/re2.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Velgar::Networking::detail {
namespace {

// RE2 tries alternatives left to right at each position, so "://" is taken
// whole before ":". Its \s lacks the vertical tab, hence the class written
// out.
struct Separators {
    const RE2 entry{R"(;|[ \t\n\x0B\f\r]+)", latin1PatternOptions()};
    const RE2 part{R"(=|://|:|[ \t\n\x0B\f\r]+)", latin1PatternOptions()};
};

// Built on first use, so that a static initialiser elsewhere never meets an
// unbuilt pattern...
const Separators& separators() {
    static const Separators instance;
    return instance;
}

// ...and otherwise while the library loads, not on the first lookup.
[[maybe_unused]] const Separators& loadedSeparators = separators();

std::vector<std::string> splitAt(const std::string& text, const RE2& separator) {
    if (!separator.ok()) {
        throw std::runtime_error("proxy list pattern failed to compile: " + separator.error());
    }
    std::vector<std::string> segments;
    const re2::StringPiece whole(text);
    std::size_t segmentStart = 0;
    re2::StringPiece match;
    // Neither pattern matches the empty text, so every match moves on.
    while (segmentStart < text.size() &&
           separator.Match(whole, segmentStart, text.size(), RE2::UNANCHORED, &match, 1)) {
        const auto matchStart = static_cast<std::size_t>(match.data() - whole.data());
        segments.emplace_back(text, segmentStart, matchStart - segmentStart);
        segmentStart = matchStart + match.size();
    }
    if (segmentStart < text.size() || segments.empty()) {
        segments.emplace_back(text, segmentStart);
    }
    return segments;
}

bool isClassicSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a decimal int as std::stoi does, with the messages hosts see from it
// on Windows whatever the standard library.
std::int32_t readPort(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isClassicSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size() || text[i] < '0' || text[i] > '9') {
        throw std::invalid_argument("invalid stoi argument");
    }
    // Accumulate the magnitude; one past INT32_MAX is still fine when negative.
    const std::int64_t limit =
        static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit) {
            throw std::out_of_range("stoi argument out of range");
        }
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

IProxyProvider::ProxyType typeOf(const std::string& protocol) {
    using Type = IProxyProvider::ProxyType;
    if (protocol == "http") {
        return Type::Http;
    }
    if (protocol == "https") {
        return Type::Https;
    }
    if (protocol == "socks") {
        return Type::Socks;
    }
    return Type::NoProxy;
}

}  // namespace

std::vector<std::string> splitEntries(const std::string& list) {
    return splitAt(list, separators().entry);
}

std::vector<std::string> splitParts(const std::string& entry) {
    return splitAt(entry, separators().part);
}

IProxyProvider::Proxy selectProxy(const std::string& list, const std::string& protocol) {
    // Only when no entry names the protocol does the first entry without a
    // scheme name ("proxy.corp:8080", WinHTTP's "same proxy for all
    // protocols") serve it.
    std::vector<std::string> chosen;
    std::vector<std::string> firstWithoutScheme;
    for (const std::string& entry : splitEntries(list)) {
        std::vector<std::string> parts = splitParts(entry);
        if (parts.front() == protocol) {
            chosen = std::move(parts);
            break;
        }
        // Exactly host ":" port: one colon, nothing around it.
        if (firstWithoutScheme.empty() && parts.size() == 2 && !parts[0].empty() &&
            entry.size() == parts[0].size() + 1 + parts[1].size() &&
            entry.find_first_of("=/") == std::string::npos) {
            firstWithoutScheme = std::move(parts);
        }
    }
    if (chosen.empty()) {
        if (firstWithoutScheme.empty()) {
            return {};
        }
        // host ":" port: the same parts as "scheme=host:port" less the scheme.
        chosen = {protocol, std::move(firstWithoutScheme[0]), std::move(firstWithoutScheme[1])};
    }
    // The first match decides, even when it is incomplete.
    if (chosen.size() < 3) {
        return {};
    }
    IProxyProvider::Proxy proxy;
    proxy.port = readPort(chosen[2]);
    proxy.type = typeOf(protocol);
    proxy.host = std::move(chosen[1]);
    return proxy;
}

}  // namespace Velgar::Networking::detail
