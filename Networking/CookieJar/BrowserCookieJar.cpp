#include <Networking/CookieJar/BrowserCookieJar.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <Networking/CookieJar/Detail/CookieFile.h>
#include <Networking/CookieJar/Detail/CookieLimits.h>
#include <Networking/CookieJar/Detail/CookieRules.h>

namespace Velgar::Networking {
namespace detail {
namespace {

using TimePoint = std::chrono::system_clock::time_point;

constexpr std::size_t maxCookieBytes = 4096;
// RFC 6265bis section 5.5: no cookie is kept for longer than 400 days.
constexpr std::chrono::hours maxLifetime{24 * 400};

// No byte that would end the pair or the field on the wire, or split a
// cookies.txt line: control bytes (HTAB included), and ";" in either part,
// "=" in the name.
bool isStorable(std::string_view text, bool isName) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == ';' || (isName && c == '=')) {
            return false;
        }
    }
    return true;
}

// A scheme is case-insensitive (RFC 3986 section 3.1), and Url keeps it as
// written.
bool isHttps(const Url& url) {
    const std::string scheme = url.protocol();
    return scheme.size() == 5 && startsWithIgnoringCase(scheme, "https");
}

struct Entry {
    // `domain` and `path` resolved; `url` as received.
    Cookie cookie{std::string(), std::string(), Url()};
    // The domain, or for a host-only cookie the host: the key of its bucket.
    std::string host;
    bool hostOnly = true;
    std::string site;
    // Creation order among equal creation times.
    std::uint64_t sequence = 0;
    std::uint64_t lastUsed = 0;

    bool isExpired(TimePoint now) const { return cookie.expiry && *cookie.expiry <= now; }
    bool sameIdentity(const Entry& other) const {
        return cookie.name == other.cookie.name && hostOnly == other.hostOnly &&
               cookie.path == other.cookie.path;
    }
};

// How a cookie came in: from a response (its URL's scheme counts and its
// expiry is capped) or from a file (trusted as written).
enum class Origin { Response, File };

}  // namespace

// The jar's state and rules, kept out of the exported class so that none of
// it leaves the library.
struct CookieStore {
    BrowserCookieJar::Clock clock;
    mutable std::mutex mutex;
    // Bucket per domain (or host); each bucket in no particular order.
    mutable std::unordered_map<std::string, std::vector<Entry>> buckets;
    std::unordered_map<std::string, std::size_t> perSite;
    // Names of the Secure cookies held, with their counts: only these can be
    // shadowed, so most insertions skip the walk that looks for them.
    std::unordered_map<std::string, std::size_t> secureNames;
    std::size_t count = 0;
    std::uint64_t nextSequence = 0;
    mutable std::uint64_t useCounter = 0;

    // The entry `cookie` would become, or nothing when the rules refuse it.
    std::optional<Entry> resolve(Cookie cookie, Origin origin, detail::TimePoint now) const;
    // Whether a plain-http cookie would shadow a Secure one (RFC 6265bis
    // section 5.7, step 16).
    bool wouldShadowSecure(const Entry& entry) const;
    // Keeps the jar within its limits after each cookie, or (`batch`, while a
    // file loads) lets it grow to twice them first, so that each eviction
    // pass over the jar is paid for by as many insertions as it removes.
    void store(Entry entry, detail::TimePoint now, bool batch = false);
    bool removeIdentity(const Entry& entry);
    void countSecure(const Cookie& cookie, bool added);
    void erase(const std::string& host, std::size_t index);
    void evict(const std::string* site, std::size_t limit, detail::TimePoint now);
    // Cookies the limits have evicted since the jar was made.
    std::size_t evicted = 0;
    std::vector<Entry*> matching(const Url& url, detail::TimePoint now) const;
    std::vector<const Entry*> allInCreationOrder(detail::TimePoint now) const;
};

}  // namespace detail

using detail::Entry;
using detail::Origin;

struct BrowserCookieJar::Impl : detail::CookieStore {};

namespace {

// Where `cookie` belongs: its bucket, host-only or not, and its path; nothing
// when its Domain cannot be set from its URL's host.
std::optional<Entry> identify(Cookie cookie) {
    using namespace detail;
    Entry entry;
    entry.host = canonicalHost(cookie.url.host());
    if (entry.host.empty()) {
        return std::nullopt;
    }
    if (!cookie.domain.empty()) {
        std::string_view attribute = cookie.domain;
        if (attribute.front() == '.') {
            attribute.remove_prefix(1);
        }
        // Without its trailing dot, so that "co.uk." is the suffix "co.uk".
        std::string domain = canonicalHost(attribute);
        if (domain.empty()) {
            return std::nullopt;
        }
        if (isIpAddress(entry.host) || isPublicSuffix(domain)) {
            // An address, or a suffix naming the host itself, can only ever
            // mean the host: RFC 6265 section 5.3, step 5.
            if (domain != entry.host) {
                return std::nullopt;
            }
        } else if (!domainMatches(entry.host, domain)) {
            return std::nullopt;
        } else {
            entry.hostOnly = false;
            entry.host = std::move(domain);
        }
    }
    if (cookie.path.empty() || cookie.path.front() != '/') {
        cookie.path = defaultPath(cookie.url.path());
    }
    cookie.domain = entry.hostOnly ? std::string() : entry.host;
    entry.cookie = std::move(cookie);
    return entry;
}

}  // namespace

std::optional<Entry> detail::CookieStore::resolve(Cookie cookie, Origin origin,
                                                  detail::TimePoint now) const {
    using namespace detail;
    if (cookie.name.size() + cookie.value.size() > maxCookieBytes ||
        (cookie.name.empty() && cookie.value.empty()) || !isStorable(cookie.name, true) ||
        !isStorable(cookie.value, false)) {
        return std::nullopt;
    }
    // A file's Domain cookie is not read against a host of its own: one for
    // a public suffix is refused outright.
    if (origin == Origin::File && !cookie.domain.empty() &&
        isPublicSuffix(canonicalHost(cookie.domain.front() == '.' ? cookie.domain.substr(1)
                                                                   : cookie.domain))) {
        return std::nullopt;
    }
    std::optional<Entry> entry = identify(std::move(cookie));
    if (!entry) {
        return std::nullopt;
    }
    Cookie& stored = entry->cookie;
    const bool fromSecureOrigin = isHttps(stored.url);
    if (stored.secure && !fromSecureOrigin) {
        return std::nullopt;
    }
    // A nameless cookie goes out as its value alone, so a value that looks
    // like a prefixed pair would pass for one (RFC 6265bis section 5.7).
    if (stored.name.empty() && (startsWithIgnoringCase(stored.value, "__Secure-") ||
                                startsWithIgnoringCase(stored.value, "__Host-"))) {
        return std::nullopt;
    }
    if (startsWithIgnoringCase(stored.name, "__Secure-") && !stored.secure) {
        return std::nullopt;
    }
    if (startsWithIgnoringCase(stored.name, "__Host-") &&
        (!stored.secure || !entry->hostOnly || stored.path != "/")) {
        return std::nullopt;
    }
    if (origin == Origin::Response && stored.expiry && *stored.expiry > now + maxLifetime) {
        stored.expiry = now + maxLifetime;
    }
    if (!fromSecureOrigin && !stored.secure && wouldShadowSecure(*entry)) {
        return std::nullopt;
    }
    entry->site = siteOf(entry->host);
    return entry;
}

bool detail::CookieStore::wouldShadowSecure(const Entry& entry) const {
    if (secureNames.count(entry.cookie.name) == 0) {
        return false;
    }
    for (const auto& [host, bucket] : buckets) {
        if (!detail::domainMatches(host, entry.host) && !detail::domainMatches(entry.host, host)) {
            continue;
        }
        for (const Entry& old : bucket) {
            if (old.cookie.secure && old.cookie.name == entry.cookie.name &&
                detail::pathMatches(entry.cookie.path, old.cookie.path)) {
                return true;
            }
        }
    }
    return false;
}

void detail::CookieStore::countSecure(const Cookie& cookie, bool added) {
    if (!cookie.secure) {
        return;
    }
    if (added) {
        ++secureNames[cookie.name];
    } else if (auto name = secureNames.find(cookie.name); --name->second == 0) {
        secureNames.erase(name);
    }
}

void detail::CookieStore::erase(const std::string& host, std::size_t index) {
    auto bucket = buckets.find(host);
    std::vector<Entry>& entries = bucket->second;
    countSecure(entries[index].cookie, false);
    auto site = perSite.find(entries[index].site);
    if (--site->second == 0) {
        perSite.erase(site);
    }
    entries[index] = std::move(entries.back());
    entries.pop_back();
    if (entries.empty()) {
        buckets.erase(bucket);
    }
    --count;
}

bool detail::CookieStore::removeIdentity(const Entry& entry) {
    auto bucket = buckets.find(entry.host);
    if (bucket == buckets.end()) {
        return false;
    }
    for (std::size_t i = 0; i < bucket->second.size(); ++i) {
        if (bucket->second[i].sameIdentity(entry)) {
            erase(entry.host, i);
            return true;
        }
    }
    return false;
}

void detail::CookieStore::store(Entry entry, detail::TimePoint now, bool batch) {
    entry.lastUsed = ++useCounter;
    std::vector<Entry>& bucket = buckets[entry.host];
    for (Entry& old : bucket) {
        if (old.sameIdentity(entry)) {
            if (entry.isExpired(now)) {
                erase(entry.host, static_cast<std::size_t>(&old - bucket.data()));
                return;
            }
            // The old cookie's creation stands (RFC 6265 section 5.3, step 11).
            entry.cookie.creation = old.cookie.creation;
            entry.sequence = old.sequence;
            countSecure(old.cookie, false);
            countSecure(entry.cookie, true);
            old = std::move(entry);
            return;
        }
    }
    if (entry.isExpired(now)) {
        if (bucket.empty()) {
            buckets.erase(entry.host);
        }
        return;
    }
    if (entry.cookie.creation == detail::TimePoint()) {
        entry.cookie.creation = now;
    }
    entry.sequence = ++nextSequence;
    const std::string site = entry.site;
    countSecure(entry.cookie, true);
    bucket.push_back(std::move(entry));
    const std::size_t inSite = ++perSite[site];
    ++count;
    const std::size_t slack = batch ? 2 : 1;
    if (inSite > slack * detail::maxCookiesPerSite) {
        evict(&site, detail::maxCookiesPerSite, now);
    }
    if (count > slack * detail::maxCookies) {
        evict(nullptr, detail::maxCookies, now);
    }
}

// Brings the cookies of `site` (of the whole jar, when null) down to `limit`:
// every expired one, then the least recently used. One pass over the jar
// picks them all.
void detail::CookieStore::evict(const std::string* site, std::size_t limit, detail::TimePoint now) {
    struct Candidate {
        // 0 for an expired cookie, so that those go first.
        std::uint64_t rank;
        const std::string* host;
        std::size_t index;
    };
    std::vector<Candidate> candidates;
    std::size_t expired = 0;
    for (const auto& [host, bucket] : buckets) {
        for (std::size_t i = 0; i < bucket.size(); ++i) {
            if (!site || bucket[i].site == *site) {
                const bool stale = bucket[i].isExpired(now);
                expired += stale ? 1 : 0;
                candidates.push_back({stale ? 0 : bucket[i].lastUsed, &host, i});
            }
        }
    }
    const std::size_t excess = candidates.size() > limit ? candidates.size() - limit : 0;
    const std::size_t victims = std::max(excess, expired);
    if (victims == 0) {
        return;
    }
    auto byRank = [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; };
    if (victims < candidates.size()) {
        std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(victims),
                         candidates.end(), byRank);
    }
    candidates.resize(victims);
    // Highest index first within a bucket, so the indices still to erase
    // stay valid.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.host != b.host ? std::less<const std::string*>()(a.host, b.host) : a.index > b.index;
    });
    // A copy of each bucket's key: erasing its last cookie erases the bucket.
    const std::string* current = nullptr;
    std::string host;
    for (const Candidate& victim : candidates) {
        if (victim.host != current) {
            current = victim.host;
            host = *current;
        }
        erase(host, victim.index);
        ++evicted;
    }
}

namespace {

bool sendsBefore(const Entry* a, const Entry* b) {
    if (a->cookie.path.size() != b->cookie.path.size()) {
        return a->cookie.path.size() > b->cookie.path.size();
    }
    if (a->cookie.creation != b->cookie.creation) {
        return a->cookie.creation < b->cookie.creation;
    }
    return a->sequence < b->sequence;
}

bool createdBefore(const Entry* a, const Entry* b) {
    if (a->cookie.creation != b->cookie.creation) {
        return a->cookie.creation < b->cookie.creation;
    }
    return a->sequence < b->sequence;
}

}  // namespace

std::vector<Entry*> detail::CookieStore::matching(const Url& url, detail::TimePoint now) const {
    const std::string host = detail::canonicalHost(url.host());
    std::string path = url.path();
    if (path.empty() || path.front() != '/') {
        path = "/";
    }
    const bool secure = isHttps(url);
    std::vector<Entry*> result;
    // The host itself, then each parent domain: the only buckets that can
    // hold a cookie for it.
    std::string_view candidate = host;
    const bool address = detail::isIpAddress(host);
    while (!candidate.empty()) {
        auto bucket = buckets.find(std::string(candidate));
        // A suffix of the host is the host itself when it is as long.
        const bool atHost = candidate.size() == host.size();
        if (bucket != buckets.end()) {
            result.reserve(result.size() + bucket->second.size());
            for (Entry& entry : bucket->second) {
                const std::string& cookiePath = entry.cookie.path;
                // "/", the most common path, matches every request path.
                const bool everyPath = cookiePath.size() == 1 && cookiePath[0] == '/';
                if ((entry.hostOnly && !atHost) || entry.isExpired(now) ||
                    (entry.cookie.secure && !secure) ||
                    (!everyPath && !detail::pathMatches(path, cookiePath))) {
                    continue;
                }
                result.push_back(&entry);
            }
        }
        const std::size_t dot = candidate.find('.');
        if (address || dot == std::string_view::npos) {
            break;
        }
        candidate.remove_prefix(dot + 1);
    }
    // A bucket mostly holds its cookies in the order they go out already.
    if (!std::is_sorted(result.begin(), result.end(), sendsBefore)) {
        std::sort(result.begin(), result.end(), sendsBefore);
    }
    for (Entry* entry : result) {
        entry->lastUsed = ++useCounter;
    }
    return result;
}

std::vector<const Entry*> detail::CookieStore::allInCreationOrder(detail::TimePoint now) const {
    std::vector<const Entry*> result;
    for (const auto& [host, bucket] : buckets) {
        for (const Entry& entry : bucket) {
            if (!entry.isExpired(now)) {
                result.push_back(&entry);
            }
        }
    }
    std::sort(result.begin(), result.end(), createdBefore);
    return result;
}

BrowserCookieJar::BrowserCookieJar()
    : BrowserCookieJar([] { return std::chrono::system_clock::now(); }) {}

BrowserCookieJar::BrowserCookieJar(Clock clock) : impl_(std::make_unique<Impl>()) {
    impl_->clock = std::move(clock);
}

BrowserCookieJar::~BrowserCookieJar() = default;

std::vector<Cookie> BrowserCookieJar::cookiesForUrl(const Url& url) const {
    const detail::TimePoint now = impl_->clock();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<Cookie> result;
    for (const Entry* entry : impl_->matching(url, now)) {
        result.push_back(entry->cookie);
    }
    return result;
}

std::optional<std::string> BrowserCookieJar::cookieHeaderForUrl(const Url& url) const {
    const detail::TimePoint now = impl_->clock();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const std::vector<Entry*> entries = impl_->matching(url, now);
    std::size_t size = 0;
    for (const Entry* entry : entries) {
        size += entry->cookie.name.size() + entry->cookie.value.size() + 3;
    }
    // Written in place: one allocation, no append calls.
    std::string header(size, '\0');
    char* out = header.data();
    for (const Entry* entry : entries) {
        if (out != header.data()) {
            *out++ = ';';
            *out++ = ' ';
        }
        // A cookie without a name goes out as its value alone (RFC 6265bis).
        const std::string& name = entry->cookie.name;
        if (!name.empty()) {
            out = std::copy(name.begin(), name.end(), out);
            *out++ = '=';
        }
        const std::string& value = entry->cookie.value;
        out = std::copy(value.begin(), value.end(), out);
    }
    header.resize(static_cast<std::size_t>(out - header.data()));
    return header;
}

bool BrowserCookieJar::deleteCookie(const Cookie& cookie) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Only the identity counts: neither the scheme of its URL nor its flags
    // keep it from naming a stored cookie.
    const std::optional<Entry> entry = identify(cookie);
    return entry && impl_->removeIdentity(*entry);
}

void BrowserCookieJar::insertCookie(Cookie&& cookie) {
    const detail::TimePoint now = impl_->clock();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (std::optional<Entry> entry = impl_->resolve(std::move(cookie), Origin::Response, now)) {
        impl_->store(std::move(*entry), now);
    }
}

void BrowserCookieJar::insertCookie(const Cookie& cookie) {
    insertCookie(Cookie(cookie));
}

std::vector<Cookie> BrowserCookieJar::allCookies() const {
    const detail::TimePoint now = impl_->clock();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<Cookie> result;
    for (const Entry* entry : impl_->allInCreationOrder(now)) {
        result.push_back(entry->cookie);
    }
    return result;
}

void BrowserCookieJar::clear() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->buckets.clear();
    impl_->perSite.clear();
    impl_->secureNames.clear();
    impl_->count = 0;
}

CookieFileResult BrowserCookieJar::save(const std::string& path, bool includeSessionCookies) const {
    const detail::TimePoint now = impl_->clock();
    CookieFileResult result;
    std::string content = detail::cookieFileHeader;
    content += "# Written by OrbNetworking. It holds credentials: keep it private.\n\n";
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (const Entry* entry : impl_->allInCreationOrder(now)) {
            if (entry->cookie.expiry || includeSessionCookies) {
                content += detail::formatCookieLine(entry->cookie, entry->host, entry->hostOnly);
                ++result.cookieCount;
            }
        }
    }
    const std::string failure = detail::replaceFileAtomically(path, content);
    if (!failure.empty()) {
        result.ok = false;
        result.message = failure;
        result.cookieCount = 0;
    }
    return result;
}

CookieFileResult BrowserCookieJar::load(const std::string& path) {
    CookieFileResult result;
    std::string content;
    if (std::string failure = detail::readRegularFile(path, content); !failure.empty()) {
        result.ok = false;
        result.message = std::move(failure);
        return result;
    }

    const detail::TimePoint now = impl_->clock();
    std::string firstReason;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Whatever this load stores is used after this mark; the evictions after
    // this count are its own.
    const std::uint64_t usedBefore = impl_->useCounter;
    const std::size_t evictedBefore = impl_->evicted;
    std::string_view rest = content;
    for (std::size_t number = 1; !rest.empty(); ++number) {
        const std::size_t newline = rest.find('\n');
        const std::string_view text = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        detail::CookieFileLine line = detail::parseCookieLine(text);
        if (std::holds_alternative<detail::CommentLine>(line)) {
            continue;
        }
        std::optional<Entry> entry;
        std::string reason = "a cookie this jar refuses (its domain, prefix, size or bytes)";
        if (auto* cookieLine = std::get_if<detail::CookieLine>(&line)) {
            if (cookieLine->cookie.expiry && *cookieLine->cookie.expiry <= now) {
                // Stale, not wrong: a file does not delete what the jar holds.
                continue;
            }
            entry = impl_->resolve(std::move(cookieLine->cookie), Origin::File, now);
        } else {
            reason = std::get<detail::MalformedLine>(line).reason;
        }
        if (!entry) {
            if (result.malformedLines.empty()) {
                firstReason = std::move(reason);
            }
            result.malformedLines.push_back(number);
            continue;
        }
        impl_->store(std::move(*entry), now, true);
    }
    // Down to the limits themselves, site by site, then in all.
    std::vector<std::string> crowded;
    for (const auto& [site, count] : impl_->perSite) {
        if (count > detail::maxCookiesPerSite) {
            crowded.push_back(site);
        }
    }
    for (const std::string& site : crowded) {
        impl_->evict(&site, detail::maxCookiesPerSite, now);
    }
    if (impl_->count > detail::maxCookies) {
        impl_->evict(nullptr, detail::maxCookies, now);
    }
    for (const auto& [host, bucket] : impl_->buckets) {
        for (const Entry& entry : bucket) {
            result.cookieCount += entry.lastUsed > usedBefore ? 1 : 0;
        }
    }
    result.droppedCookies = impl_->evicted - evictedBefore;
    if (!result.malformedLines.empty()) {
        result.ok = false;
        result.message = "cookie file \"" + path + "\": skipped malformed line";
        result.message += result.malformedLines.size() == 1 ? " " : "s ";
        for (std::size_t i = 0; i < result.malformedLines.size(); ++i) {
            result.message += (i == 0 ? "" : ", ") + std::to_string(result.malformedLines[i]);
        }
        result.message +=
            " (line " + std::to_string(result.malformedLines.front()) + ": " + firstReason + ")";
    }
    return result;
}

}  // namespace Velgar::Networking
