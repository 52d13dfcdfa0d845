// HopCookies: the one cookie engine of a call, consulted on every hop. It
// writes each hop's Cookie field and files each hop's Set-Cookie fields,
// read by the one Set-Cookie parser against that hop's URL. Internal to the
// library.
//
//   detail::HopCookies cookies(setup);              // the call's jar, if any
//   std::string field = cookies.fieldFor(url, true); // hop 1, the request's origin
//   cookies.received(head, url);                    // its Set-Cookie fields
//   cookies.list(response);                         // Response::cookies, cookieList
//
// With a jar (Options::cookieJar; the cookie adapter's), the jar is the
// engine: cookies for each hop go out from it, and each hop's cookies go
// into it, filed against that hop's URL. Without one, a BrowserCookieJar of
// the call's own carries cookies set during the call to its later hops by
// the same rules. Either way the call's own record lists what its servers
// set. The request's own cookies (its Cookie field, or Request::cookies
// when there is no jar) go to the request's origin only, after the engine's,
// and a cookie a server set during the call replaces the request's own of
// that name.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Networking/CookieJar/CookieJar.h>
#include <Networking/Http/Response.h>
#include <Networking/Transport/ResponseHead.h>

namespace Velgar::Networking {
class BrowserCookieJar;
}

namespace Velgar::Networking::detail {

// The jar a cookie adapter hands down in Options::cookieJar for one call: the
// store itself, and whether the adapter also wrote the request's Cookie field
// for `url` (for a client that does not read Options::cookieJar), which a
// client that does must not send again. `url` is the caller's, which outlives
// the call.
class AdapterCookieJar final : public ICookieJar {
public:
    AdapterCookieJar(std::shared_ptr<ICookieJar> store, bool wroteCookieField, const Url& url)
        : store_(std::move(store)), wroteCookieField_(wroteCookieField), url_(&url) {}

    // Each call through it counts as the client below taking the jar.
    std::vector<Cookie> cookiesForUrl(const Url& url) const override {
        markConsulted();
        return store_->cookiesForUrl(url);
    }
    bool deleteCookie(const Cookie& cookie) override {
        markConsulted();
        return store_->deleteCookie(cookie);
    }
    void insertCookie(Cookie&& cookie) override {
        markConsulted();
        store_->insertCookie(std::move(cookie));
    }
    void insertCookie(const Cookie& cookie) override {
        markConsulted();
        store_->insertCookie(cookie);
    }
    std::optional<std::string> cookieHeaderForUrl(const Url& url) const override {
        markConsulted();
        return store_->cookieHeaderForUrl(url);
    }

    ICookieJar& store() const { return *store_; }
    bool wroteCookieField() const { return wroteCookieField_; }
    // The URL the adapter wrote the field for.
    const Url& url() const { return *url_; }
    // Set when the client below took the jar as its engine.
    void markConsulted() const { consulted_.store(true, std::memory_order_relaxed); }
    bool consulted() const { return consulted_.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<ICookieJar> store_;
    bool wroteCookieField_;
    const Url* url_;
    mutable std::atomic<bool> consulted_{false};
};

class HopCookies {
public:
    // `jar` may be null; `requestCookies` and `ownField` (each may be null)
    // are the request's own cookies. What is pointed to must outlive this.
    HopCookies(const std::shared_ptr<ICookieJar>& jar,
               const std::map<std::string, std::string>* requestCookies, const std::string* ownField);
    ~HopCookies();
    HopCookies(const HopCookies&) = delete;
    HopCookies& operator=(const HopCookies&) = delete;

    // Whether fieldFor and received need the hop's URL at all.
    bool needsUrls() const { return jar_ != nullptr || engine_ != nullptr; }
    // The Cookie field's value for a hop to `url`; `requestOrigin`: the hop
    // goes to the origin of the request URL. Valid until the next call.
    const std::string& fieldFor(const Url& url, bool requestOrigin);
    // Whether `head` sets cookies.
    static bool setsCookies(const ResponseHead& head);
    // Files the cookies `head` sets for a hop to `url`.
    void received(const ResponseHead& head, const Url& url);
    // Fills Response::cookies and Response::cookieList with the cookies the
    // call's servers set and that are still alive.
    void list(Response& response) const;

private:
    ICookieJar* jar_ = nullptr;
    // The jar writes the whole Cookie field itself (cookieHeaderForUrl).
    bool jarWritesField_ = false;
    const std::map<std::string, std::string>* requestCookies_;
    const std::string* ownField_;
    // The field the adapter wrote from the jar for the request URL: the first
    // hop's, looked up once, unless an adapter between changed the URL.
    const std::string* adapterField_ = nullptr;
    const Url* adapterUrl_ = nullptr;
    // The field fieldFor built last.
    std::string field_;
    std::unique_ptr<BrowserCookieJar> engine_;
    // Names of the cookies servers set during the call.
    std::vector<std::string> setNames_;
    // Each cookie as its server set it, in arrival order: the engine keeps
    // an expiry no later than its own limit, the list shows the server's.
    std::vector<Cookie> setCookies_;
};

}  // namespace Velgar::Networking::detail
