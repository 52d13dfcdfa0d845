// The request URL as libcurl reads it, beside the Url the caller checked.
// Properties, for every URL text that parses as a valid Url:
// - The client's check never throws, and refuses every text with a control
//   byte.
// - When the check lets a request go, the URL handle that reaches libcurl
//   names the scheme, host and port of the Url (hosts without regard to ASCII
//   case, IPv6 literals by address, ports as numbers), and libcurl reads its
//   own serialisation of that
//   handle to the same origin again: the host libcurl connects to is the host
//   the caller checked.
// - The same holds when the URL is checked again (the thread then has
//   libcurl's reading from the first time), and the URL text handed to
//   libcurl with the handle is the serialisation of that same handle.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <curl/curl.h>

#include <Networking/Transport/RequestTarget.h>
#include <Networking/Url/Detail/UrlParser.h>
#include <Networking/Url/Url.h>

using Velgar::Networking::Url;
namespace detail = Velgar::Networking::detail;

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "URL reading property broken: %s\n  input: '%s'\n", what, text.c_str());
    std::abort();
}

std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool sameHost(const std::string& curlHost, const std::string& urlHost) {
    if (urlHost.empty() || urlHost.front() != '[') {
        return curlHost == lower(urlHost);
    }
    unsigned char a[16];
    unsigned char b[16];
    return curlHost.size() > 2 && urlHost.size() > 2 &&
           detail::parseIpv6Address(curlHost.substr(1, curlHost.size() - 2), a) &&
           detail::parseIpv6Address(urlHost.substr(1, urlHost.size() - 2), b) &&
           std::equal(a, a + 16, b);
}

std::string defaultPort(const std::string& scheme) { return scheme == "https" ? "443" : "80"; }

long portValue(const std::string& port) { return port.empty() ? -1 : std::strtol(port.c_str(), nullptr, 10); }

void checkReading(const std::string& text, const Url& url, const detail::RequestTarget& target) {
    bool controlByte = false;
    for (const char c : target.text) {
        controlByte = controlByte || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    }
    if (controlByte && target.refusal.empty()) {
        fail("a text with a control byte was let through", text);
    }
    if (!target.refusal.empty() || !target.url) {
        return;
    }
    const std::string scheme = lower(url.protocol());
    if (scheme != "http" && scheme != "https") {
        return;  // never fetched: libcurl refuses the scheme itself
    }
    const detail::Origin origin = detail::originOf(target.url.get());
    if (origin.scheme != scheme) fail("scheme differs", text);
    if (!sameHost(origin.host, url.host())) fail("host differs", text);
    const long expectedPort = url.port().empty() ? portValue(defaultPort(scheme)) : portValue(url.port());
    if (portValue(origin.port) != expectedPort) fail("port differs", text);

    // libcurl's own text for the handle (written from a copy: writing the
    // handle itself changes it) reads back to the same origin.
    const std::string written = detail::writtenOf(target.url.get());
    if (written.empty()) fail("libcurl cannot write the handle it read", text);
    if (!target.written || *target.written != written) fail("the URL text is not the handle's", text);
    const detail::CurlUrl again(curl_url());
    const CURLUcode code = curl_url_set(again.get(), CURLUPART_URL, written.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK) fail("libcurl cannot read its own text", written);
    if (detail::originOf(again.get()) != origin) fail("libcurl reads its own text otherwise", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Url url(text);
    if (!url.isValid()) {
        return 0;
    }
    for (int pass = 0; pass < 2; ++pass) {
        checkReading(text, url, detail::readRequestTarget(url));
    }
    return 0;
}
