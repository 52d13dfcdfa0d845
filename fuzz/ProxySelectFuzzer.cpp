// Proxy selection on arbitrary lists and protocols. Properties:
// - The only exceptions are the two port errors, with their exact texts:
//   std::invalid_argument "invalid stoi argument" and std::out_of_range
//   "stoi argument out of range". Anything else escaping aborts the run.
// - The answer equals that of a plain character-by-character reading of the
//   list rules: entries split at ";" and runs of white space, parts at "=",
//   "://" (whole, before ":"), ":" and runs of white space; the first entry
//   whose first part is the protocol decides; failing that, the first entry
//   that is a non-empty host, one ":" and a port, with no "=" or "/", serves
//   the protocol; fewer than three parts give the empty Proxy; the port is
//   read as std::stoi reads it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <Networking/NativeProxyProvider/SelectProxy.h>

using Velgar::Networking::IProxyProvider;
using Velgar::Networking::detail::selectProxy;

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Length of the separator that starts at `at`, 0 when none does.
using SeparatorAt = std::size_t (*)(const std::string&, std::size_t);

std::size_t spaceRun(const std::string& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && isSpace(text[end])) ++end;
    return end - at;
}

std::size_t entrySeparator(const std::string& text, std::size_t at) {
    return text[at] == ';' ? 1 : spaceRun(text, at);
}

std::size_t partSeparator(const std::string& text, std::size_t at) {
    if (text[at] == '=') return 1;
    if (text.compare(at, 3, "://") == 0) return 3;
    if (text[at] == ':') return 1;
    return spaceRun(text, at);
}

std::vector<std::string> split(const std::string& text, SeparatorAt separatorAt) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    std::size_t at = 0;
    bool endedOnSeparator = false;
    while (at < text.size()) {
        const std::size_t length = separatorAt(text, at);
        if (length == 0) {
            ++at;
            endedOnSeparator = false;
            continue;
        }
        segments.push_back(text.substr(start, at - start));
        at += length;
        start = at;
        endedOnSeparator = true;
    }
    if (!endedOnSeparator) {
        segments.push_back(text.substr(start));
    }
    return segments;
}

struct Expected {
    IProxyProvider::Proxy proxy;
    const char* error = nullptr;  // what() of the expected exception
};

// host ":" port and nothing else: no "=", "/", ";" or white space, one ":".
bool isSchemeless(const std::string& entry) {
    const std::size_t colon = entry.find(':');
    if (colon == 0 || colon == std::string::npos || colon + 1 == entry.size() ||
        entry.find(':', colon + 1) != std::string::npos) {
        return false;
    }
    for (char c : entry) {
        if (c == '=' || c == '/' || c == ';' || isSpace(c)) return false;
    }
    return true;
}

Expected expectedSelection(const std::string& list, const std::string& protocol) {
    Expected expected;
    std::vector<std::string> chosen;
    std::vector<std::string> schemeless;
    for (const std::string& entry : split(list, entrySeparator)) {
        const std::vector<std::string> parts = split(entry, partSeparator);
        if (parts.front() == protocol) {
            chosen = parts;
            break;
        }
        if (schemeless.empty() && isSchemeless(entry)) {
            const std::size_t colon = entry.find(':');
            schemeless = {protocol, entry.substr(0, colon), entry.substr(colon + 1)};
        }
    }
    if (chosen.empty()) chosen = schemeless;
    if (chosen.empty()) return expected;
    const std::vector<std::string>& parts = chosen;
    if (parts.size() < 3) return expected;
    const std::string& port = parts[2];
    std::size_t i = 0;
    while (i < port.size() && isSpace(port[i])) ++i;
    const bool negative = i < port.size() && port[i] == '-';
    if (i < port.size() && (port[i] == '-' || port[i] == '+')) ++i;
    if (i == port.size() || port[i] < '0' || port[i] > '9') {
        expected.error = "invalid stoi argument";
        return expected;
    }
    long long value = 0;
    for (; i < port.size() && port[i] >= '0' && port[i] <= '9'; ++i) {
        value = value * 10 + (port[i] - '0');
        if (value > 2147483648LL || (!negative && value > 2147483647LL)) {
            expected.error = "stoi argument out of range";
            return expected;
        }
    }
    expected.proxy.port = static_cast<std::int32_t>(negative ? -value : value);
    expected.proxy.host = parts[1];
    expected.proxy.type = protocol == "http"    ? IProxyProvider::ProxyType::Http
                          : protocol == "https" ? IProxyProvider::ProxyType::Https
                          : protocol == "socks" ? IProxyProvider::ProxyType::Socks
                                                : IProxyProvider::ProxyType::NoProxy;
    return expected;
}

[[noreturn]] void fail(const char* what, const std::string& list, const std::string& protocol) {
    std::fprintf(stderr, "selectProxy property broken: %s\n  list: '%s'\n  protocol: '%s'\n",
                 what, list.c_str(), protocol.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static const char* const protocols[] = {"http", "https", "socks", "ftp", "HTTP", ""};
    const std::string protocol = input.ConsumeBool()
                                     ? std::string(input.PickValueInArray(protocols))
                                     : input.ConsumeRandomLengthString(8);
    const std::string list = input.ConsumeRemainingBytesAsString();

    const Expected expected = expectedSelection(list, protocol);
    try {
        const IProxyProvider::Proxy proxy = selectProxy(list, protocol);
        if (expected.error != nullptr) fail("an expected port error was not raised", list, protocol);
        if (proxy.type != expected.proxy.type) fail("type differs", list, protocol);
        if (proxy.host != expected.proxy.host) fail("host differs", list, protocol);
        if (proxy.port != expected.proxy.port) fail("port differs", list, protocol);
    } catch (const std::invalid_argument& error) {
        if (expected.error == nullptr || std::strcmp(error.what(), expected.error) != 0) {
            fail("unexpected invalid_argument", list, protocol);
        }
    } catch (const std::out_of_range& error) {
        if (expected.error == nullptr || std::strcmp(error.what(), expected.error) != 0) {
            fail("unexpected out_of_range", list, protocol);
        }
    }
    return 0;
}
