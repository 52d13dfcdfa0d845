// Cookies kept in memory between requests, filed by the host of the request
// that received them.
//
//   auto jar = std::make_shared<Velgar::Networking::CookieJar>();
//   jar->insertCookie(Cookie("session", "abc", Url("https://example.com/login")));
//   jar->cookiesForUrl(Url("http://example.com:8080/any"));  // {session=abc}
//
// CookieJar treats a cookie as a bare name and value: it keeps a cookie's
// domain, path, expiry and flags but matches on none of them. Its key is
// (host of its URL, name), compared byte for byte, so "Example.com" and
// "example.com" are two hosts. It keeps at most 180 cookies per host and
// 3000 in all, as BrowserCookieJar does: storing one more evicts the oldest
// of its host, or of the jar (the one stored or replaced longest ago).
// CookieJar is thread-safe; share it through std::shared_ptr<ICookieJar> (see
// addCookieJarAdapter). For cookies that follow a browser's rules and outlive
// the process, see BrowserCookieJar.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Networking/Export.h>
#include <Networking/Url/Url.h>

namespace Velgar::Networking {

class ORB_NETWORKING_API Cookie {
public:
    Cookie(const std::string& name, const std::string& value, const Url& url);

    std::string name;
    std::string value;
    // The request URL the cookie came with; CookieJar uses only its host.
    Url url;

    // The attributes its server gave it. CookieJar keeps them and ignores
    // them; BrowserCookieJar honours them.
    // The Domain attribute without a leading dot; empty: host-only, sent to
    // `url`'s host alone.
    std::string domain;
    // Empty: the default path of `url` (RFC 6265 section 5.1.4).
    std::string path;
    // Absent: a session cookie.
    std::optional<std::chrono::system_clock::time_point> expiry;
    bool secure = false;
    bool httpOnly = false;
    // The epoch: set by the store that first keeps it.
    std::chrono::system_clock::time_point creation;
};

class ORB_NETWORKING_API ICookieJar {
public:
    virtual ~ICookieJar();

    // The cookies to send to `url`, in the store's order (CookieJar: those
    // of `url`'s host, ordered by name).
    virtual std::vector<Cookie> cookiesForUrl(const Url& url) const = 0;
    // Removes the cookie that `cookie` names (CookieJar: the one with its
    // host and name); false when none.
    virtual bool deleteCookie(const Cookie& cookie) = 0;
    // Stores `cookie`, replacing the one it names (CookieJar: the one with
    // its host and name; past the limits, the oldest cookie is evicted).
    virtual void insertCookie(Cookie&& cookie) = 0;
    virtual void insertCookie(const Cookie& cookie) = 0;
    // The finished value of a request's Cookie field for `url` ("" when no
    // cookie applies), for a store that decides the order and form on the
    // wire itself. Nothing (this default): the cookie adapter builds the
    // request's cookies from cookiesForUrl.
    virtual std::optional<std::string> cookieHeaderForUrl(const Url& url) const;
};

class ORB_NETWORKING_API CookieJar : public ICookieJar {
public:
    CookieJar();
    ~CookieJar() override;
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    std::vector<Cookie> cookiesForUrl(const Url& url) const override;
    bool deleteCookie(const Cookie& cookie) override;
    void insertCookie(Cookie&& cookie) override;
    void insertCookie(const Cookie& cookie) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Networking
