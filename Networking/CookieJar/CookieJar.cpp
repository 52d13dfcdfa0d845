#include <Networking/CookieJar/CookieJar.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <Networking/CookieJar/Detail/CookieLimits.h>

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
    struct Stored {
        Cookie cookie;
        // When it was last stored: a larger stamp is younger.
        std::uint64_t stamp;
    };
    using Cookies = std::map<CookieKey, Stored>;
    using Ages = std::map<std::uint64_t, Cookies::iterator>;

    Cookies cookies;
    // Oldest first, over the whole jar and per host.
    Ages byAge;
    std::unordered_map<std::string, Ages> byHost;
    std::uint64_t lastStamp = 0;
    mutable std::mutex mutex;

    // A cookie stored again counts as new; replacing moves a whole cookie in
    // and re-keys existing nodes, neither of which can throw.
    void insert(Cookie&& cookie) {
        CookieKey key = keyOf(cookie);
        std::lock_guard<std::mutex> lock(mutex);
        const std::uint64_t stamp = ++lastStamp;
        auto position = cookies.lower_bound(key);
        if (position != cookies.end() && position->first == key) {
            restamp(byAge, position->second.stamp, stamp);
            restamp(byHost.find(key.first)->second, position->second.stamp, stamp);
            position->second.stamp = stamp;
            position->second.cookie = std::move(cookie);
            return;
        }
        // Every step that may fail comes before the limits are applied, and
        // a failed one takes back the steps before it.
        const auto added =
            cookies.emplace_hint(position, std::move(key), Stored{std::move(cookie), stamp});
        try {
            byAge.emplace(stamp, added);
            try {
                byHost[added->first.first].emplace(stamp, added);
            } catch (...) {
                byAge.erase(stamp);
                if (auto host = byHost.find(added->first.first);
                    host != byHost.end() && host->second.empty()) {
                    byHost.erase(host);
                }
                throw;
            }
        } catch (...) {
            cookies.erase(added);
            throw;
        }
        // The new cookie is the youngest, so it is never the one evicted.
        if (byHost.find(added->first.first)->second.size() > detail::maxCookiesPerSite) {
            erase(byHost.find(added->first.first)->second.begin()->second);
        }
        if (cookies.size() > detail::maxCookies) {
            erase(byAge.begin()->second);
        }
    }

    static void restamp(Ages& ages, std::uint64_t from, std::uint64_t to) {
        auto node = ages.extract(from);
        node.key() = to;
        ages.insert(std::move(node));
    }

    void erase(Cookies::iterator stored) {
        byAge.erase(stored->second.stamp);
        auto host = byHost.find(stored->first.first);
        host->second.erase(stored->second.stamp);
        if (host->second.empty()) {
            byHost.erase(host);
        }
        cookies.erase(stored);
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
        result.push_back(it->second.cookie);
    }
    return result;
}

bool CookieJar::deleteCookie(const Cookie& cookie) {
    CookieKey key = keyOf(cookie);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto stored = impl_->cookies.find(key);
    if (stored == impl_->cookies.end()) {
        return false;
    }
    impl_->erase(stored);
    return true;
}

void CookieJar::insertCookie(Cookie&& cookie) { impl_->insert(std::move(cookie)); }

// The copy is made before the lock is taken, and a half-made copy never
// reaches the map.
void CookieJar::insertCookie(const Cookie& cookie) { impl_->insert(Cookie(cookie)); }

}  // namespace Velgar::Networking
