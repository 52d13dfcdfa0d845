#include <Networking/Transport/RequestTarget.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include <Networking/Detail/AsciiCase.h>
#include <Networking/Transport/Encoding.h>
#include <Networking/Url/Detail/RequestQuery.h>
#include <Networking/Url/Detail/UrlParser.h>

namespace Velgar::Networking::detail {
namespace {

// The part as libcurl reads it; "" when it has none.
std::string partOf(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string value(text);
    curl_free(text);
    return value;
}

// "0080" -> "80": libcurl keeps a port as its number.
std::string portNumber(const std::string& port) {
    const std::size_t first = port.find_first_not_of('0');
    if (first == std::string::npos) {
        return port.empty() ? port : "0";
    }
    return port.substr(first);
}

std::string textOf(const Url& url) {
    const std::string query = encodeQueryText(requestQuery(url));
    if (query.empty()) {
        return url.toString();
    }
    Url withoutQuery = url;
    withoutQuery.setParameters(std::map<std::string, std::string>());
    std::string text = withoutQuery.toString();
    // The query goes before the fragment, or it would be read as part of it.
    const std::size_t hash = text.find('#');
    text.insert(hash == std::string::npos ? text.size() : hash, "?" + query);
    return text;
}

// What libcurl read of one URL text: the handle, and its scheme, host (as
// written) and port (empty when the text names none).
struct Reading {
    std::shared_ptr<CURLU> url;
    // The whole URL as libcurl writes it back.
    std::string written;
    CURLUcode code = CURLUE_OK;
    std::string scheme;
    std::string host;
    std::string port;
    std::string defaultPort;
    // Lower-cased, and with the default port filled in.
    Origin origin;
    // The text holds a fragment.
    bool hasFragment = false;
};

std::shared_ptr<const Reading> parse(const std::string& text) {
    auto reading = std::make_shared<Reading>();
    CurlUrl parsed(curl_url());
    if (!parsed) {
        throw std::bad_alloc();
    }
    reading->code = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (reading->code != CURLUE_OK) {
        return reading;
    }
    // Read without decoding: a host libcurl decodes ("127%2e0%2e0%2e1") is a
    // different host from the one the Url names.
    reading->scheme = partOf(parsed.get(), CURLUPART_SCHEME);
    reading->host = partOf(parsed.get(), CURLUPART_HOST, CURLU_URLDECODE);
    reading->port = partOf(parsed.get(), CURLUPART_PORT);
    if (reading->port.empty()) {
        reading->defaultPort = partOf(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    }
    reading->origin = {asciiLowered(reading->scheme), asciiLowered(reading->host),
                       reading->port.empty() ? reading->defaultPort : reading->port};
    reading->hasFragment = text.find('#') != std::string::npos;
    reading->written = writtenOf(parsed.get());
    reading->url = std::shared_ptr<CURLU>(parsed.release(), CurlUrlDeleter());
    return reading;
}

// The last few readings of this thread. Long texts are not kept: they are
// rarely asked for twice, and would hold their memory for the thread's life.
class RecentReadings {
public:
    std::shared_ptr<const Reading> readingOf(const std::string& text) {
        if (text.size() > longestKept) {
            return parse(text);
        }
        for (const Entry& entry : entries_) {
            if (entry.reading && entry.text == text) {
                return entry.reading;
            }
        }
        std::shared_ptr<const Reading> reading = parse(text);
        Entry& oldest = entries_[next_];
        next_ = (next_ + 1) % entries_.size();
        oldest.text = text;
        oldest.reading = reading;
        return reading;
    }

private:
    static constexpr std::size_t longestKept = 2048;
    struct Entry {
        std::string text;
        std::shared_ptr<const Reading> reading;
    };
    std::array<Entry, 8> entries_;
    std::size_t next_ = 0;
};

// Hosts as names without regard to ASCII case; IPv6 literals by their
// address, since libcurl writes them shortest ("[0:0::1]" reads as "[::1]").
bool sameHost(const std::string& curlHost, const std::string& urlHost) {
    if (urlHost.size() < 2 || urlHost.front() != '[' || urlHost.back() != ']') {
        return equalIgnoringCase(curlHost, urlHost);
    }
    if (curlHost.size() < 2 || curlHost.front() != '[' || curlHost.back() != ']') {
        return false;
    }
    unsigned char curlAddress[16];
    unsigned char urlAddress[16];
    const auto inner = [](const std::string& host) {
        return std::string_view(host).substr(1, host.size() - 2);
    };
    return parseIpv6Address(inner(curlHost), curlAddress) &&
           parseIpv6Address(inner(urlHost), urlAddress) &&
           std::equal(std::begin(curlAddress), std::end(curlAddress), std::begin(urlAddress));
}

bool holdsControlByte(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return true;
        }
    }
    return false;
}

}  // namespace

Origin originOf(CURLU* url) {
    return {asciiLowered(partOf(url, CURLUPART_SCHEME)),
            asciiLowered(partOf(url, CURLUPART_HOST, CURLU_URLDECODE)),
            partOf(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

std::string writtenOf(CURLU* url) {
    // libcurl 7.88 percent-encodes the host inside the handle when it writes
    // the whole URL ("ho%p" becomes "ho%25p", and again on every call), so
    // it writes a copy: the handle keeps the host that was checked.
    const CurlUrl copy(curl_url_dup(url));
    return copy ? partOf(copy.get(), CURLUPART_URL) : std::string();
}

std::string pathOf(CURLU* url) {
    std::string path = partOf(url, CURLUPART_PATH);
    return path.empty() ? "/" : path;
}

RequestTarget readRequestTarget(const Url& url) {
    RequestTarget target;
    target.text = textOf(url);
    if (holdsControlByte(target.text)) {
        target.refusal = "The request URL holds a control byte; the request was not sent";
        return target;
    }
    thread_local RecentReadings recent;
    const std::shared_ptr<const Reading> reading = recent.readingOf(target.text);
    if (reading->code != CURLUE_OK) {
        target.message = std::string("The transport cannot read the request URL: ") +
                         curl_url_strerror(reading->code);
        return target;
    }
    const std::string& scheme = reading->scheme;
    const std::string& host = reading->host;
    const std::string& port = reading->port;
    const std::string& lowerScheme = reading->origin.scheme;
    // Other schemes are never fetched: libcurl refuses them by their name.
    const bool fetched = lowerScheme == "http" || lowerScheme == "https";
    if (!equalIgnoringCase(scheme, url.protocol()) ||
        (fetched && (!sameHost(host, url.host()) || port != portNumber(url.port())))) {
        target.refusal = "The request URL reads differently to the transport (scheme \"" + scheme +
                         "\", host \"" + host + "\", port \"" + port + "\") than as a Url (\"" +
                         url.protocol() + "\", \"" + url.host() + "\", \"" + url.port() +
                         "\"); the request was not sent";
        return target;
    }
    target.origin = reading->origin;
    const Url::UserInfo credentials = url.userInfo();
    target.plain = credentials.user.empty() && credentials.password.empty() &&
                   url.anchor().empty() && !reading->hasFragment;
    target.url = reading->url;
    target.written = std::shared_ptr<const std::string>(reading, &reading->written);
    return target;
}

}  // namespace Velgar::Networking::detail
