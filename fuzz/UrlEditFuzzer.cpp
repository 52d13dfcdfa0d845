// Url built through the setters from arbitrary components, then serialised.
// Properties:
// - toString() is empty exactly when the Url is not valid.
// - When every component is text that the parser itself could have produced
//   for that component, toString() parses back to an equal Url. Components that
//   cannot round-trip are those toString() writes unescaped into a place where
//   they change the parse: a character of the component's own separators, an
//   empty parameter name, a port with non-digits, a host shorter than two
//   characters or not starting with a word character, a path not starting
//   with "/", and an "@" in the host, which the parser reads as the end of user
//   information.
// - Whatever the components, a text that parses at all parses back stably,
//   within one more round when the original grammar reads text written from a
//   reading of the widened one (a value "1?b=2" written as "a=1?b=2").
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <Networking/Url/Url.h>

using Velgar::Networking::Url;

namespace {

bool isWord(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool avoids(const std::string& text, const char* forbidden) {
    return text.find_first_of(forbidden) == std::string::npos;
}

bool allWord(const std::string& text) {
    for (char c : text) {
        if (!isWord(c)) return false;
    }
    return true;
}

bool allDigits(const std::string& text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool parserCouldProduce(const Url& url) {
    const Url::UserInfo userInfo = url.userInfo();
    const std::string protocol = url.protocol();
    const std::string host = url.host();
    const std::string path = url.path();
    if (protocol.empty() || !allWord(protocol)) return false;
    if (!avoids(userInfo.user, ":/?#") || !avoids(userInfo.password, ":/?#")) return false;
    if (host.size() < 2 || !isWord(host[0]) || !avoids(host, "/?#:@")) return false;
    if (!allDigits(url.port())) return false;
    if (!path.empty() && (path[0] != '/' || !avoids(path, "?#"))) return false;
    for (const auto& [name, value] : url.parameters()) {
        if (name.empty() || !avoids(name, "#/=&;?") || !avoids(value, "#/=&;?")) return false;
    }
    return avoids(url.anchor(), "#:/?");
}

[[noreturn]] void fail(const char* what, const std::string& serialised) {
    std::fprintf(stderr, "Url property broken: %s\n  serialised: '%s'\n", what,
                 serialised.c_str());
    std::abort();
}

// Short components with a bias towards the characters that matter to the
// parser, so that both sides of every rule are reached.
std::string component(FuzzedDataProvider& input) {
    static const char alphabet[] = "ab_1:/?#@&;= %.-";
    std::string text;
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 12);
    for (std::size_t i = 0; i < length && input.remaining_bytes() > 0; ++i) {
        const std::uint8_t byte = input.ConsumeIntegral<std::uint8_t>();
        text += byte < 0xC0 ? alphabet[byte % (sizeof alphabet - 1)] : static_cast<char>(byte);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Url url;
    url.setProtocol(component(input));
    url.setUserInfo({component(input), component(input)});
    url.setHost(component(input));
    url.setPort(component(input));
    url.setPath(component(input));
    url.setAnchor(component(input));
    std::map<std::string, std::string> parameters;
    const int count = input.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < count; ++i) {
        std::string name = component(input);
        parameters[name] = component(input);
    }
    url.setParameters(std::move(parameters));

    const std::string serialised = url.toString();
    if (serialised.empty() != !url.isValid()) {
        fail("toString() is empty for a valid Url or set for an invalid one", serialised);
    }
    if (!url.isValid()) {
        return 0;
    }
    const Url parsed(serialised);
    if (parserCouldProduce(url) && parsed != url) {
        fail("parser-shaped components do not round-trip", serialised);
    }
    if (parsed.isValid() && Url(parsed.toString()) != parsed) {
        const Url again(parsed.toString());
        if (!again.isValid() || Url(again.toString()) != again) {
            fail("a parsed Url does not parse back from its own text", serialised);
        }
    }
    return 0;
}
