#include <Networking/CookieJar/CookieJar.h>

#include <map>
#include <mutex>
#include <type_traits>
#include <utility>

namespace Velgar::Networking {

Cookie::Cookie(const std::string& name, const std::string& value, const Url& url)
    : name(name), value(value), url(url) {}

// Out of line so that the interface's vtable and type information live in, and
// are exported from, the library.
ICookieJar::~ICookieJar() = default;

std::optional<std::string> ICookieJar::cookieHeaderForUrl(const Url&) const { return std::nullopt; }

namespace {

// (host, name). Host first, so that all cookies of one host are adjacent in
// the map and one range holds them; std::string order puts a host before every
// longer host it is a prefix of, and the empty name before every other name.
using CookieKey = std::pair<std::string, std::string>;

CookieKey keyOf(const Cookie& cookie) { return {cookie.url.host(), cookie.name}; }

static_assert(std::is_nothrow_move_assignable_v<Cookie>,
              "replacing a stored cookie must not throw");

}  // namespace

struct CookieJar::Impl {
    std::map<CookieKey, Cookie> cookies;
    mutable std::mutex mutex;

    // Replacing moves a whole cookie in, which cannot throw, so a failed
    // insertion leaves the map as it was.
    void insert(Cookie&& cookie) {
        CookieKey key = keyOf(cookie);
        std::lock_guard<std::mutex> lock(mutex);
        auto position = cookies.lower_bound(key);
        if (position != cookies.end() && position->first == key) {
            position->second = std::move(cookie);
        } else {
            cookies.emplace_hint(position, std::move(key), std::move(cookie));
        }
    }
};

CookieJar::CookieJar() : impl_(std::make_unique<Impl>()) {}

CookieJar::~CookieJar() = default;

std::vector<Cookie> CookieJar::cookiesForUrl(const Url& url) const {
    std::string host = url.host();
    std::vector<Cookie> result;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The host's first cookie is the one with the smallest name; the range ends
    // at the first entry of another host.
    for (auto it = impl_->cookies.lower_bound(CookieKey(host, std::string()));
         it != impl_->cookies.end() && it->first.first == host; ++it) {
        result.push_back(it->second);
    }
    return result;
}

bool CookieJar::deleteCookie(const Cookie& cookie) {
    CookieKey key = keyOf(cookie);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->cookies.erase(key) != 0;
}

void CookieJar::insertCookie(Cookie&& cookie) { impl_->insert(std::move(cookie)); }

// The copy is made before the lock is taken, and a half-made copy never
// reaches the map.
void CookieJar::insertCookie(const Cookie& cookie) { impl_->insert(Cookie(cookie)); }

}  // namespace Velgar::Networking
