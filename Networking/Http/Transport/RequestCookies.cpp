#include <Networking/Http/Transport/RequestCookies.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <memory>

#include <Networking/Http/Transport/Encoding.h>

namespace Velgar::Networking::Transport {
namespace {

// Far in the future, so the engine keeps the cookies for the whole transfer,
// and an odd second that no server is likely to name: a cookie a server sets
// carries 0 (a session cookie) or its own expiry, so its line differs from an
// injected one even when name and value are the same. Only a server that sets
// the very same name and value, host-only, with path "/" and this exact expiry
// goes unreported.
constexpr const char* injectedExpiry = "5000000017";

// What libcurl (7.84 and later) puts into one request at most; more would be
// cut without a word.
constexpr std::size_t maxEngineCookies = 150;
constexpr std::size_t maxEngineCookieHeader = 8190;

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The part of `url` as libcurl reads it; empty when it cannot.
std::string urlPart(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string part(text);
    curl_free(text);
    return part;
}

// Host names the engine compares as they are written. libcurl may rewrite
// others before it matches cookies against them (international names become
// punycode, IPv6 brackets go; a trailing dot is handled differently between
// releases), so those take the header way.
bool isPlainHost(const std::string& host) {
    if (host.empty() || host.back() == '.') {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
    });
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// libcurl takes a cookie of these names only when it is marked secure, and
// then sends it only over a secure channel.
bool hasSecurePrefix(const std::string& name) {
    return startsWithIgnoringCase(name, "__Secure-") || startsWithIgnoringCase(name, "__Host-");
}

// Whether a fresh engine lists exactly `lines` after taking them.
bool engineTakesAsGiven(const std::vector<std::string>& lines) {
    const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        return false;
    }
    for (const std::string& line : lines) {
        if (curl_easy_setopt(handle.get(), CURLOPT_COOKIELIST, line.c_str()) != CURLE_OK) {
            return false;
        }
    }
    curl_slist* raw = nullptr;
    if (curl_easy_getinfo(handle.get(), CURLINFO_COOKIELIST, &raw) != CURLE_OK) {
        return false;
    }
    const std::unique_ptr<curl_slist, ListDeleter> listed(raw);
    std::vector<std::string> kept;
    for (const curl_slist* line = listed.get(); line != nullptr; line = line->next) {
        kept.emplace_back(line->data);
    }
    std::vector<std::string> given = lines;
    std::sort(given.begin(), given.end());
    std::sort(kept.begin(), kept.end());
    return given == kept;
}

}  // namespace

std::string cookieHeaderValue(const std::vector<Cookie>& cookies) {
    std::string header;
    for (const Cookie& cookie : cookies) {
        if (!header.empty()) {
            header += "; ";
        }
        header += encodeCookieName(cookie.name);
        header += '=';
        header += encodeCookieValue(cookie.value);
    }
    return header;
}

std::optional<std::vector<std::string>> engineCookieLines(const std::vector<Cookie>& cookies,
                                                          const std::string& url) {
    if (cookies.size() > maxEngineCookies ||
        std::string("Cookie: ").size() + cookieHeaderValue(cookies).size() >=
            maxEngineCookieHeader) {
        return std::nullopt;
    }
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    const std::string host = urlPart(parsed.get(), CURLUPART_HOST);
    const bool secureScheme = urlPart(parsed.get(), CURLUPART_SCHEME) == "https";
    if (!isPlainHost(host)) {
        return std::nullopt;
    }

    std::vector<std::string> lines;
    // libcurl lists cookies of equal name length newest first: adding them in
    // reverse keeps the given order among those.
    for (auto cookie = cookies.rbegin(); cookie != cookies.rend(); ++cookie) {
        const std::string name = encodeCookieName(cookie->name);
        bool secure = false;
        if (hasSecurePrefix(name)) {
            if (!secureScheme) {
                return std::nullopt;
            }
            secure = true;
        }
        // Domain, host-only, path, secure, expiry, name, value.
        lines.push_back(host + "\tFALSE\t/\t" + (secure ? "TRUE" : "FALSE") + "\t" +
                        injectedExpiry + "\t" + name + "\t" + encodeCookieValue(cookie->value));
    }
    if (!engineTakesAsGiven(lines)) {
        return std::nullopt;
    }
    return lines;
}

}  // namespace Velgar::Networking::Transport
