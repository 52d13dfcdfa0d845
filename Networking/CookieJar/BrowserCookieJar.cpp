#include <Networking/CookieJar/BrowserCookieJar.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <Networking/CookieJar/Detail/CookieFile.h>
#include <Networking/CookieJar/Detail/CookieRules.h>

namespace Velgar::Networking {
namespace detail {
namespace {

using TimePoint = std::chrono::system_clock::time_point;

constexpr std::size_t maxCookieBytes = 4096;
constexpr std::size_t maxCookiesPerSite = 180;
constexpr std::size_t maxCookies = 3000;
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
    void store(Entry entry, detail::TimePoint now);
    bool removeIdentity(const Entry& entry);
    void countSecure(const Cookie& cookie, bool added);
    void erase(const std::string& host, std::size_t index);
    void evict(const std::string* site, std::size_t limit, detail::TimePoint now);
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
        std::string domain = canonicalHost(cookie.domain);
        if (domain.front() == '.') {
            domain.erase(0, 1);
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
        isPublicSuffix(canonicalHost(cookie.domain))) {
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

void detail::CookieStore::store(Entry entry, detail::TimePoint now) {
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
    ++perSite[site];
    ++count;
    if (perSite[site] > detail::maxCookiesPerSite) {
        evict(&site, detail::maxCookiesPerSite, now);
    }
    if (count > detail::maxCookies) {
        evict(nullptr, detail::maxCookies, now);
    }
}

// Brings the cookies of `site` (of the whole jar, when null) down to `limit`:
// expired ones first, then the least recently used. Runs only when a limit is
// passed, so a walk over the jar is affordable.
void detail::CookieStore::evict(const std::string* site, std::size_t limit, detail::TimePoint now) {
    auto sizeNow = [&] { return site ? perSite[*site] : count; };
    std::vector<std::pair<std::string, std::size_t>> expired;
    for (const auto& [host, bucket] : buckets) {
        for (std::size_t i = bucket.size(); i-- > 0;) {
            if ((!site || bucket[i].site == *site) && bucket[i].isExpired(now)) {
                expired.emplace_back(host, i);
            }
        }
    }
    // Highest index first within a bucket, so the indices still to erase
    // stay valid.
    for (const auto& [host, index] : expired) {
        erase(host, index);
    }
    while (sizeNow() > limit) {
        const std::string* oldestHost = nullptr;
        std::size_t oldestIndex = 0;
        std::uint64_t oldestUse = UINT64_MAX;
        for (const auto& [host, bucket] : buckets) {
            for (std::size_t i = 0; i < bucket.size(); ++i) {
                if ((!site || bucket[i].site == *site) && bucket[i].lastUsed < oldestUse) {
                    oldestUse = bucket[i].lastUsed;
                    oldestHost = &host;
                    oldestIndex = i;
                }
            }
        }
        if (oldestHost == nullptr) {
            break;
        }
        const std::string host = *oldestHost;
        erase(host, oldestIndex);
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
        if (bucket != buckets.end()) {
            for (Entry& entry : bucket->second) {
                if ((entry.hostOnly && candidate != host) || entry.isExpired(now) ||
                    (entry.cookie.secure && !secure) ||
                    !detail::pathMatches(path, entry.cookie.path)) {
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
    std::sort(result.begin(), result.end(), sendsBefore);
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
    std::string header;
    for (const Entry* entry : impl_->matching(url, now)) {
        if (!header.empty()) {
            header += "; ";
        }
        // A cookie without a name goes out as its value alone (RFC 6265bis).
        if (!entry->cookie.name.empty()) {
            header += entry->cookie.name;
            header += '=';
        }
        header += entry->cookie.value;
    }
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
    // The path is UTF-8 (wide on Windows, as every file call there); text
    // that is not UTF-8 names no file.
    std::ifstream file;
    try {
        file.open(std::filesystem::u8path(path), std::ios::binary);
    } catch (const std::exception&) {
        errno = ENOENT;
    }
    if (!file.is_open()) {
        result.ok = false;
        result.message = "cannot open cookie file \"" + path + "\": " + std::strerror(errno);
        return result;
    }
    std::vector<detail::CookieFileLine> lines;
    std::string text;
    while (std::getline(file, text)) {
        lines.push_back(detail::parseCookieLine(text));
    }
    if (file.bad()) {
        result.ok = false;
        result.message = "cannot read cookie file \"" + path + "\"";
        return result;
    }

    const detail::TimePoint now = impl_->clock();
    std::string firstReason;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::holds_alternative<detail::CommentLine>(lines[i])) {
            continue;
        }
        std::optional<Entry> entry;
        std::string reason = "a cookie this jar refuses (its domain, prefix, size or bytes)";
        if (auto* line = std::get_if<detail::CookieLine>(&lines[i])) {
            if (line->cookie.expiry && *line->cookie.expiry <= now) {
                // Stale, not wrong: a file does not delete what the jar holds.
                continue;
            }
            entry = impl_->resolve(std::move(line->cookie), Origin::File, now);
        } else {
            reason = std::get<detail::MalformedLine>(lines[i]).reason;
        }
        if (!entry) {
            if (result.malformedLines.empty()) {
                firstReason = std::move(reason);
            }
            result.malformedLines.push_back(i + 1);
            continue;
        }
        impl_->store(std::move(*entry), now);
        ++result.cookieCount;
    }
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
