#include <Networking/Hops/HopCookies.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include <Networking/CookieJar/BrowserCookieJar.h>
#include <Networking/CookieJar/Detail/CookieRules.h>
#include <Networking/CookieJar/Detail/SetCookie.h>
#include <Networking/Transport/Encoding.h>
#include <Networking/Transport/RequestCookies.h>

namespace Velgar::Networking::detail {
namespace {

bool isSetCookie(std::string_view name) {
    return name.size() == 10 && startsWithIgnoringCase(name, "set-cookie");
}

// A name or value that can stand in a Cookie field as it is: a server set
// it (the parser lets no control byte or ";" through), or it looks as if.
bool standsAsIs(std::string_view text, bool isName) {
    return std::none_of(text.begin(), text.end(), [isName](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == ';' || (isName && c == '=');
    });
}

void appendPair(std::string& field, const std::string& name, const std::string& value) {
    if (!field.empty()) {
        field += "; ";
    }
    field += standsAsIs(name, true) ? name : encodeCookieName(name);
    field += '=';
    field += standsAsIs(value, false) ? value : encodeCookieValue(value);
}

// Calls `each(name, pair)` for every "name=value" (or bare value) of a
// Cookie field's value.
template <typename Each>
void forEachPair(std::string_view field, Each each) {
    while (!field.empty()) {
        const std::size_t end = field.find(';');
        std::string_view pair = field.substr(0, end);
        field = end == std::string_view::npos ? std::string_view() : field.substr(end + 1);
        while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) {
            pair.remove_prefix(1);
        }
        while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t')) {
            pair.remove_suffix(1);
        }
        if (pair.empty()) {
            continue;
        }
        const std::size_t equals = pair.find('=');
        each(equals == std::string_view::npos ? std::string_view() : pair.substr(0, equals), pair);
    }
}

bool holds(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

HopCookies::HopCookies(const std::shared_ptr<ICookieJar>& jar,
                       const std::map<std::string, std::string>* requestCookies,
                       const std::string* ownField)
    : requestCookies_(requestCookies) {
    static const std::string none;
    ownField_ = ownField != nullptr ? ownField : &none;
    if (jar) {
        jar_ = jar.get();
        if (const auto* adapterJar = dynamic_cast<const AdapterCookieJar*>(jar_)) {
            adapterJar->markConsulted();
            jar_ = &adapterJar->store();
            if (adapterJar->wroteCookieField()) {
                adapterField_ = ownField_;
                adapterUrl_ = &adapterJar->url();
                jarWritesField_ = true;
                ownField_ = &none;
            }
        }
        // The store speaks for the request's cookies.
        requestCookies_ = nullptr;
    }
}

HopCookies::~HopCookies() = default;

const std::string& HopCookies::fieldFor(const Url& url, bool requestOrigin) {
    std::string& field = field_;
    field.clear();
    if (adapterField_ != nullptr && url == *adapterUrl_) {
        // The first hop, with the field as the adapter wrote it: the adapter
        // writes one only when the caller gave none, and no server has set a
        // cookie yet.
        const std::string* written = adapterField_;
        adapterField_ = nullptr;
        return *written;
    }
    if (jar_ != nullptr) {
        adapterField_ = nullptr;
        if (std::optional<std::string> written = jar_->cookieHeaderForUrl(url)) {
            jarWritesField_ = true;
            field = std::move(*written);
        } else {
            jarWritesField_ = false;
            std::vector<std::string> sent;
            for (const Cookie& cookie : jar_->cookiesForUrl(url)) {
                if (!holds(sent, cookie.name)) {  // the store's first of a name
                    sent.push_back(cookie.name);
                    appendPair(field, cookie.name, cookie.value);
                }
            }
        }
    } else if (engine_) {
        field = engine_->cookieHeaderForUrl(url).value_or(std::string());
    }
    if (!requestOrigin) {
        return field;
    }
    if (!ownField_->empty() && field.empty() && setNames_.empty()) {
        return *ownField_;
    }
    std::string own = !ownField_->empty()
                          ? *ownField_
                          : (requestCookies_ != nullptr && !requestCookies_->empty()
                                 ? cookieFieldValue(*requestCookies_)
                                 : std::string());
    if (own.empty()) {
        return field;
    }
    if (field.empty() && setNames_.empty()) {
        field = std::move(own);
        return field;
    }
    std::vector<std::string> names;
    forEachPair(field, [&](std::string_view name, std::string_view) { names.emplace_back(name); });
    forEachPair(own, [&](std::string_view name, std::string_view pair) {
        // A cookie set during the call, or sent from the engine, stands
        // over the request's own of that name.
        if (!holds(names, name) && !holds(setNames_, name)) {
            field += field.empty() ? "" : "; ";
            field += pair;
        }
    });
    return field;
}

bool HopCookies::setsCookies(const ResponseHead& head) {
    return std::any_of(head.fields().begin(), head.fields().end(),
                       [](const auto& field) { return isSetCookie(field.first); });
}

void HopCookies::received(const ResponseHead& head, const Url& url) {
    const auto now = std::chrono::system_clock::now();
    for (const auto& [name, value] : head.fields()) {
        if (!isSetCookie(name)) {
            continue;
        }
        std::optional<Cookie> cookie = parseSetCookie(value, url, now);
        if (!cookie) {
            continue;
        }
        if (!holds(setNames_, cookie->name)) {
            setNames_.push_back(cookie->name);
        }
        if (!engine_) {
            engine_ = std::make_unique<BrowserCookieJar>();
        }
        engine_->insertCookie(*cookie);
        setCookies_.push_back(*cookie);
        if (jar_ == nullptr) {
            continue;
        }
        // A store of names and values cannot tell a deletion from a cookie.
        if (!jarWritesField_ && cookie->expiry && *cookie->expiry <= now) {
            jar_->deleteCookie(*cookie);
        } else {
            jar_->insertCookie(std::move(*cookie));
        }
    }
}

void HopCookies::list(Response& response) const {
    if (!engine_) {
        return;
    }
    for (Cookie& cookie : engine_->allCookies()) {
        ResponseCookie listed;
        listed.hostOnly = cookie.domain.empty();
        listed.domain = listed.hostOnly ? canonicalHost(cookie.url.host()) : cookie.domain;
        listed.path = std::move(cookie.path);
        listed.secure = cookie.secure;
        listed.httpOnly = cookie.httpOnly;
        listed.expires = cookie.expiry;
        for (auto set = setCookies_.rbegin(); set != setCookies_.rend(); ++set) {
            if (set->name == cookie.name && set->path == listed.path &&
                (listed.hostOnly || set->domain == cookie.domain)) {
                listed.expires = set->expiry;
                break;
            }
        }
        listed.name = cookie.name;
        listed.value = cookie.value;
        // The first cookie of a name stays.
        response.cookies.emplace(std::move(cookie.name), std::move(cookie.value));
        response.cookieList.push_back(std::move(listed));
    }
}

}  // namespace Velgar::Networking::detail
