// BrowserCookieJar: cookies kept the way a browser keeps them (RFC 6265
// section 5 with the RFC 6265bis rules browsers ship), in memory and, when
// asked, in a Netscape cookies.txt file that curl, wget and browser export
// tools read and write.
//
//   using namespace Velgar::Networking;
//   auto jar = std::make_shared<BrowserCookieJar>();
//   jar->load("cookies.txt");               // a missing file is a failed result, nothing more
//   client = addCookieJarAdapter(Velgar::NotNull(client), jar);
//   client->get(request, options);          // Domain, Path, Secure, expiry honoured
//   if (CookieFileResult saved = jar->save("cookies.txt"); !saved.ok) {
//       std::cerr << saved.message << '\n';
//   }
//
// What it honours:
// - Domain: a cookie without one goes back to the host that set it only; one
//   with Domain=example.com to example.com and its subdomains. A Domain that
//   the setting host does not belong to, or that is a public suffix ("com",
//   "co.uk"; from the public suffix list through libpsl), is refused.
// - Path (default: the request path up to its last "/"), matched as RFC 6265
//   section 5.1.4 says.
// - Secure: sent over https only, and not settable from a plain http URL;
//   a plain http response cannot replace a Secure cookie either.
// - Expiry: Max-Age over Expires; a date in the past or Max-Age<=0 deletes
//   the cookie; an expiry is capped at 400 days; expired cookies are never
//   returned. HttpOnly is kept (this store serves HTTP requests only).
// - The name prefixes "__Secure-" (Secure required) and "__Host-" (Secure,
//   no Domain, Path "/"), letter case ignored; a cookie without a name may
//   not carry one at the start of its value.
// - Limits: name and value 4096 bytes together; 180 cookies per site
//   (registrable domain) and 3000 in all, evicting expired cookies first,
//   then the least recently used.
// A cookie that breaks a rule is dropped silently, as a browser drops it.
//
// Cookies are returned, and sent, longest path first, then oldest first. A
// cookie's identity is its name, domain (or host, when host-only) and path.
// All operations are thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Networking/CookieJar/CookieJar.h>
#include <Networking/Export.h>
#include <Networking/Url/Url.h>

namespace Velgar::Networking {

// The outcome of reading or writing a cookie file.
struct CookieFileResult {
    // false: `message` says what went wrong.
    bool ok = true;
    std::string message;
    // save(): cookies written. load(): cookies of the file the jar holds
    // afterwards (a cookie the file names twice counts once).
    std::size_t cookieCount = 0;
    // load(): cookies the jar's limits evicted during the load, the file's
    // own and any the jar held before (a 100,000-line file leaves 3000).
    std::size_t droppedCookies = 0;
    // load(): the 1-based numbers of lines that were neither a comment nor a
    // cookie this jar accepts. They are skipped, the other lines merged, and
    // `ok` is false.
    std::vector<std::size_t> malformedLines;
};

class ORB_NETWORKING_API BrowserCookieJar : public ICookieJar {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Reads std::chrono::system_clock.
    BrowserCookieJar();
    // Reads `clock` for every decision about time: creation, expiry, use.
    explicit BrowserCookieJar(Clock clock);
    ~BrowserCookieJar() override;
    BrowserCookieJar(const BrowserCookieJar&) = delete;
    BrowserCookieJar& operator=(const BrowserCookieJar&) = delete;

    // The cookies to send to `url`, in the order they go out. A lookup counts
    // as a use for the eviction order.
    std::vector<Cookie> cookiesForUrl(const Url& url) const override;
    // Removes the cookie with `cookie`'s name, domain and path (resolved as
    // insertCookie resolves them); false when none.
    bool deleteCookie(const Cookie& cookie) override;
    // Stores a cookie received from `cookie.url`, under the rules above;
    // replaces the one of the same identity, keeping its creation time.
    void insertCookie(Cookie&& cookie) override;
    void insertCookie(const Cookie& cookie) override;
    // "a=1; b=2": the cookies of cookiesForUrl, names and values as set.
    std::optional<std::string> cookieHeaderForUrl(const Url& url) const override;

    // Every unexpired cookie, oldest first.
    std::vector<Cookie> allCookies() const;
    void clear();

    // Writes every unexpired cookie, oldest first, to `path` in cookies.txt
    // format, readable by the owner only (0600). Session cookies are left out
    // unless `includeSessionCookies` (they are written with expiry 0). The
    // file is written beside `path` and renamed over it, so `path` holds
    // either its old content or the whole new one. When `path` is a symbolic
    // link, the file it leads to is replaced and the link stays; a link to
    // nothing is refused.
    CookieFileResult save(const std::string& path, bool includeSessionCookies = false) const;
    // Merges the cookies of a cookies.txt file ("#HttpOnly_" lines included),
    // in file order, under the rules above, except that a line's Secure flag
    // and expiry are taken as written. Expired cookies, comment and blank
    // lines are skipped. Takes time linear in the file's length; the limits
    // apply once the whole file is in, the least recently stored going
    // first. A path that is not a regular file (a FIFO, a device, a folder)
    // is refused without reading.
    CookieFileResult load(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Networking
