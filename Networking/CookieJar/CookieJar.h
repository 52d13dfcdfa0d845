// Cookies kept in memory between requests, filed by the host of the request
// that received them.
//
//   auto jar = std::make_shared<Velgar::Networking::CookieJar>();
//   jar->insertCookie(Cookie("session", "abc", Url("https://example.com/login")));
//   jar->cookiesForUrl(Url("http://example.com:8080/any"));  // {session=abc}
//
// A cookie is a bare name and value: no domain, path, expiry or flags. Its key
// is (host of its URL, name), compared byte for byte, so "Example.com" and
// "example.com" are two hosts. CookieJar is thread-safe; share it through
// std::shared_ptr<ICookieJar> (see addCookieJarAdapter).
#pragma once

#include <memory>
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
    // The request URL the cookie came with; the store uses only its host.
    Url url;
};

class ORB_NETWORKING_API ICookieJar {
public:
    virtual ~ICookieJar();

    // The cookies stored for `url`'s host, ordered by name.
    virtual std::vector<Cookie> cookiesForUrl(const Url& url) const = 0;
    // Removes the cookie with `cookie`'s host and name; false when none.
    virtual bool deleteCookie(const Cookie& cookie) = 0;
    // Stores `cookie`, replacing the one with the same host and name.
    virtual void insertCookie(Cookie&& cookie) = 0;
    virtual void insertCookie(const Cookie& cookie) = 0;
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
