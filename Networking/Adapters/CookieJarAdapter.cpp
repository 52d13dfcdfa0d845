#include <Networking/Adapters/Adapters.h>
#include <Networking/Adapters/Detail/ForwardingClient.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <Networking/CookieJar/Detail/CookieRules.h>
#include <Networking/CookieJar/Detail/SetCookie.h>
#include <Networking/Detail/FieldText.h>

namespace Velgar::Networking {
namespace detail {
namespace {

// A URL of the host a transport cookie belongs to: the request's scheme,
// that host, path "/".
Url urlOfHost(const Request& request, const std::string& host) {
    Url url;
    url.setProtocol(request.url.protocol());
    url.setHost(host);
    url.setPath("/");
    return url;
}

// Whether the request's own host set `cookie` (as a host-only cookie, or a
// Domain cookie of a domain it belongs to).
bool setByRequestHost(const Request& request, const ResponseCookie& cookie) {
    const std::string host = canonicalHost(request.url.host());
    const std::string domain = canonicalHost(cookie.domain);
    return cookie.hostOnly ? host == domain : domainMatches(host, domain);
}

// libcurl keeps a default path with its last "/" ("/a/b/" for "/a/b/page",
// where RFC 6265 section 5.1.4 says "/a/b"), and strips a final "/" from a
// Path attribute, so a path without it is the one both agree on.
std::string transportPath(const std::string& path) {
    return path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

Cookie withAttributes(Cookie cookie, const ResponseCookie& from) {
    cookie.domain = from.hostOnly ? std::string() : from.domain;
    cookie.path = transportPath(from.path);
    cookie.expiry = from.expires;
    cookie.secure = from.secure;
    cookie.httpOnly = from.httpOnly;
    return cookie;
}

std::vector<std::string_view> setCookieFields(const Response& response) {
    std::vector<std::string_view> fields;
    const auto header = response.headers.find("Set-Cookie");
    if (header == response.headers.end()) {
        return fields;
    }
    std::string_view values = header->second;
    while (!values.empty()) {
        const std::size_t newline = values.find('\n');
        fields.push_back(values.substr(0, newline));
        values =
            newline == std::string_view::npos ? std::string_view() : values.substr(newline + 1);
    }
    return fields;
}

// A cookie of `request` with what the transport held of it: filed under the
// request URL when the request host set it, else under the host that did.
Cookie filed(const Request& request, const std::string& name, const std::string& value,
             const ResponseCookie* details) {
    if (details == nullptr) {
        return Cookie(name, value, request.url);
    }
    if (setByRequestHost(request, *details)) {
        return withAttributes(Cookie(name, value, request.url), *details);
    }
    return withAttributes(Cookie(name, value, urlOfHost(request, details->domain)), *details);
}

// The cookies of a response for a store that keeps bare names and values
// (CookieJar): one per entry of `cookies`, in its order. Those the request
// host set are filed under the request URL as they always were; one another
// host set (on a redirect hop) under that host. The transport keeps at most
// 50 cookies of one response (libcurl's limit): the final response's
// Set-Cookie fields give the names it left out, which follow.
std::vector<Cookie> namedCookies(const Request& request, const Response& response) {
    std::vector<Cookie> result;
    for (const auto& [name, value] : response.cookies) {
        const ResponseCookie* details = nullptr;
        for (const ResponseCookie& candidate : response.cookieList) {
            if (candidate.name == name && candidate.value == value &&
                (details == nullptr || setByRequestHost(request, candidate))) {
                details = &candidate;
            }
        }
        result.push_back(filed(request, name, value, details));
    }
    const Url finalUrl = Url(response.url).isValid() ? Url(response.url) : request.url;
    const auto now = std::chrono::system_clock::now();
    std::map<std::string, Cookie> left;
    for (const std::string_view field : setCookieFields(response)) {
        // Most fields name a cookie the transport kept: no need to read them.
        const std::string_view pair = field.substr(0, field.find(';'));
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos &&
            response.cookies.count(std::string(trimmed(pair.substr(0, equals)))) != 0) {
            continue;
        }
        std::optional<Cookie> cookie = parseSetCookie(field, finalUrl, now);
        // An expired one deletes, which the transport never lists either.
        if (cookie && response.cookies.count(cookie->name) == 0 &&
            !(cookie->expiry && *cookie->expiry <= now)) {
            left.insert_or_assign(cookie->name, std::move(*cookie));
        }
    }
    for (const auto& [name, cookie] : left) {
        ResponseCookie details;
        details.hostOnly = cookie.domain.empty();
        details.domain = details.hostOnly ? canonicalHost(finalUrl.host()) : cookie.domain;
        details.path = cookie.path;
        details.secure = cookie.secure;
        details.httpOnly = cookie.httpOnly;
        details.expires = cookie.expiry;
        result.push_back(filed(request, name, cookie.value, &details));
    }
    return result;
}

// Whether `parsed`, read from the final response, is the transport's
// `cookie`: the same name, path and domain (or host, when host-only).
bool isSameCookie(const Cookie& parsed, const std::string& finalHost, const ResponseCookie& cookie) {
    if (parsed.name != cookie.name || transportPath(parsed.path) != transportPath(cookie.path)) {
        return false;
    }
    const std::string domain = canonicalHost(cookie.domain);
    return parsed.domain.empty() ? cookie.hostOnly && domain == finalHost
                                 : !cookie.hostOnly && domain == parsed.domain;
}

// The cookies of a response for a store that applies the RFC 6265 rules
// itself (BrowserCookieJar), in the order they were set as far as it can be
// told. The final response's Set-Cookie fields are read here against the URL
// they came from: only they show a deletion or an already expired cookie,
// which the transport's list leaves out. Every other cookie of that list was
// set on an earlier redirect hop, and is filed under the host that set it.
std::vector<Cookie> browserCookies(const Request& request, const Response& response) {
    const Url finalUrl = Url(response.url).isValid() ? Url(response.url) : request.url;
    const std::string finalHost = canonicalHost(finalUrl.host());
    const auto now = std::chrono::system_clock::now();
    std::vector<Cookie> final;
    for (const std::string_view field : setCookieFields(response)) {
        if (std::optional<Cookie> cookie = parseSetCookie(field, finalUrl, now)) {
            final.push_back(std::move(*cookie));
        }
    }

    std::vector<ResponseCookie> transport = response.cookieList;
    if (transport.empty() && final.empty()) {
        // A client that reports names and values only.
        for (const auto& [name, value] : response.cookies) {
            ResponseCookie cookie;
            cookie.name = name;
            cookie.value = value;
            cookie.domain = request.url.host();
            transport.push_back(std::move(cookie));
        }
    }
    std::vector<Cookie> result;
    for (const ResponseCookie& cookie : transport) {
        const bool setFinally = std::any_of(final.begin(), final.end(), [&](const Cookie& parsed) {
            return isSameCookie(parsed, finalHost, cookie);
        });
        if (!setFinally) {
            result.push_back(withAttributes(
                Cookie(cookie.name, cookie.value, urlOfHost(request, cookie.domain)), cookie));
        }
    }
    std::move(final.begin(), final.end(), std::back_inserter(result));
    return result;
}

// Sends the jar's cookies for the request URL in place of the caller's, and
// files every cookie of the response under the host that set it.
class CookieJarAdapter final : public ForwardingClient {
public:
    CookieJarAdapter(const std::shared_ptr<IHttpClient>& client,
                     const std::shared_ptr<ICookieJar>& cookieJar)
        : ForwardingClient(client), cookieJar(cookieJar) {}

private:
    Response forward(const Call& call) override {
        const Request& request = call.request();
        Request sent = request;
        sent.cookies.clear();
        // A store that writes the Cookie field itself decides its order and
        // form; the transport sends it to the request host only. A caller's
        // own Cookie field wins, as it does over the request's cookies.
        const std::optional<std::string> field = cookieJar->cookieHeaderForUrl(request.url);
        if (field) {
            if (!field->empty() && sent.headers.count("Cookie") == 0) {
                sent.headers["Cookie"] = *field;
            }
        } else {
            for (const Cookie& cookie : cookieJar->cookiesForUrl(request.url)) {
                // emplace keeps the first of two cookies with one name.
                sent.cookies.emplace(cookie.name, cookie.value);
            }
        }
        Response response = call.with(sent).on(wrapped());
        for (Cookie& cookie :
             field ? browserCookies(sent, response) : namedCookies(sent, response)) {
            cookieJar->insertCookie(std::move(cookie));
        }
        return response;
    }

    std::shared_ptr<ICookieJar> cookieJar;
};

}  // namespace
}  // namespace detail

std::unique_ptr<IHttpClient> addCookieJarAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client,
    const std::shared_ptr<ICookieJar>& cookieJar) {
    // Without a jar of the caller's, the adapter gets one nobody else can see.
    std::shared_ptr<ICookieJar> jar =
        cookieJar ? cookieJar : std::static_pointer_cast<ICookieJar>(std::make_shared<CookieJar>());
    return std::make_unique<detail::CookieJarAdapter>(client.get(), jar);
}

}  // namespace Velgar::Networking
