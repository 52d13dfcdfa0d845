#include <Networking/CookieJar/BrowserCookieJar.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Velgar::Networking {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

// A clock the test moves by hand.
struct ManualClock {
    std::shared_ptr<TimePoint> now = std::make_shared<TimePoint>(std::chrono::hours(24 * 20000));
    BrowserCookieJar::Clock function() const {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::seconds by) const { *now += by; }
};

struct CookieSpec {
    CookieSpec(std::string name, std::string value, std::string domain = "", std::string path = "",
               bool secure = false, bool httpOnly = false, std::optional<TimePoint> expiry = {})
        : name(std::move(name)), value(std::move(value)), domain(std::move(domain)),
          path(std::move(path)), secure(secure), httpOnly(httpOnly), expiry(expiry) {}

    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    bool secure;
    bool httpOnly;
    std::optional<TimePoint> expiry;
};

Cookie make(const std::string& from, const CookieSpec& spec) {
    Cookie cookie(spec.name, spec.value, Url(from));
    cookie.domain = spec.domain;
    cookie.path = spec.path;
    cookie.secure = spec.secure;
    cookie.httpOnly = spec.httpOnly;
    cookie.expiry = spec.expiry;
    return cookie;
}

class BrowserCookieJarTest : public ::testing::Test {
protected:
    ManualClock clock;
    BrowserCookieJar jar{clock.function()};

    void set(const std::string& from, const CookieSpec& spec) { jar.insertCookie(make(from, spec)); }
    std::string header(const std::string& url) { return jar.cookieHeaderForUrl(Url(url)).value(); }
    // Neither of these counts as a use.
    std::size_t stored() const { return jar.allCookies().size(); }
    bool holds(const std::string& name) const {
        for (const Cookie& cookie : jar.allCookies()) {
            if (cookie.name == name) {
                return true;
            }
        }
        return false;
    }
};

struct DomainCase {
    const char* setFrom;
    const char* domain;
    const char* lookup;
    bool sent;
};

TEST_F(BrowserCookieJarTest, DomainAndHostOnlyMatching) {
    const DomainCase cases[] = {
        // Host-only: that exact host, nothing above or below it.
        {"http://www.shop.example/", "", "http://www.shop.example/", true},
        {"http://www.shop.example/", "", "http://WWW.Shop.Example/", true},
        {"http://www.shop.example/", "", "http://shop.example/", false},
        {"http://www.shop.example/", "", "http://x.www.shop.example/", false},
        // Domain: the domain and every name below it, never a look-alike.
        {"http://www.shop.example/", "shop.example", "http://shop.example/", true},
        {"http://www.shop.example/", ".Shop.Example", "http://other.shop.example/", true},
        {"http://www.shop.example/", "shop.example", "http://a.b.shop.example/", true},
        {"http://www.shop.example/", "shop.example", "http://evilshop.example/", false},
        {"http://www.shop.example/", "shop.example", "http://shop.example.evil/", false},
        // A Domain the host is not in, or a public suffix, is refused.
        {"http://www.shop.example/", "other.example", "http://other.example/", false},
        {"http://www.shop.example/", "www.shop.example.x", "http://www.shop.example.x/", false},
        {"http://www.shop.example/", "example", "http://any.example/", false},
        {"http://shop.example.co.uk/", "co.uk", "http://other.co.uk/", false},
        {"http://shop.example.co.uk/", "co.uk", "http://shop.example.co.uk/", false},
        {"http://a.shop.github.io/", "github.io", "http://b.github.io/", false},
        {"http://shop.example.co.uk/", "example.co.uk", "http://www.example.co.uk/", true},
        // A suffix naming the host itself makes a host-only cookie.
        {"http://co.uk/", "co.uk", "http://co.uk/", true},
        {"http://co.uk/", "co.uk", "http://x.co.uk/", false},
        // Addresses match only themselves.
        {"http://127.0.0.1/", "127.0.0.1", "http://127.0.0.1/", true},
        {"http://127.0.0.1/", "0.0.1", "http://0.0.1/", false},
        {"http://127.0.0.1/", "", "http://1.127.0.0.1/", false},
    };
    for (const DomainCase& c : cases) {
        SCOPED_TRACE(std::string(c.setFrom) + " Domain=" + c.domain + " -> " + c.lookup);
        jar.clear();
        set(c.setFrom, {"c", "1", c.domain});
        EXPECT_EQ(header(c.lookup), c.sent ? "c=1" : "");
    }
}

TEST_F(BrowserCookieJarTest, DomainCookieOfASuffixOfTheHostIsHeldUnderTheSuffix) {
    set("http://www.shop.example/", {"c", "1", ".SHOP.example"});
    const std::vector<Cookie> all = jar.allCookies();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].domain, "shop.example");
    // Host-only cookies keep an empty domain.
    set("http://www.shop.example/", {"h", "1"});
    EXPECT_EQ(jar.allCookies().at(1).domain, "");
}

struct PathCase {
    const char* setFrom;
    const char* path;
    const char* lookupPath;
    bool sent;
};

TEST_F(BrowserCookieJarTest, PathScopingAndDefaultPath) {
    const PathCase cases[] = {
        {"http://h.example/", "/admin", "/admin", true},
        {"http://h.example/", "/admin", "/admin/", true},
        {"http://h.example/", "/admin", "/admin/users", true},
        {"http://h.example/", "/admin", "/administrator", false},
        {"http://h.example/", "/admin", "/", false},
        {"http://h.example/", "/admin/", "/admin/x", true},
        {"http://h.example/", "/admin/", "/admin", false},
        {"http://h.example/", "/", "/anything/at/all", true},
        // Default path: the request path up to, not including, its last "/".
        {"http://h.example/docs/api/page", "", "/docs/api", true},
        {"http://h.example/docs/api/page", "", "/docs/api/other", true},
        {"http://h.example/docs/api/page", "", "/docs", false},
        {"http://h.example/docs", "", "/", true},
        {"http://h.example", "", "/x", true},
        // A path that does not start with "/" counts as none.
        {"http://h.example/docs/page", "relative", "/docs/x", true},
        {"http://h.example/docs/page", "relative", "/", false},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(std::string(c.setFrom) + " Path=" + c.path + " -> " + c.lookupPath);
        jar.clear();
        set(c.setFrom, {"c", "1", "", c.path});
        EXPECT_EQ(header(std::string("http://h.example") + c.lookupPath), c.sent ? "c=1" : "");
    }
}

TEST_F(BrowserCookieJarTest, SecureCookiesComeFromAndGoToHttpsOnly) {
    set("http://h.example/", {"fromHttp", "1", "", "/", true});
    set("https://h.example/", {"fromHttps", "1", "", "/", true});
    set("http://h.example/", {"plain", "1"});
    EXPECT_EQ(header("https://h.example/"), "fromHttps=1; plain=1");
    EXPECT_EQ(header("http://h.example/"), "plain=1");
}

TEST_F(BrowserCookieJarTest, PlainHttpCannotReplaceOrShadowASecureCookie) {
    set("https://h.example/", {"sid", "secret", "", "/", true});
    // Same name over http: neither a replacement, nor a deeper path, nor a
    // Domain cookie of the parent, nor a deletion.
    set("http://h.example/", {"sid", "forged", "", "/"});
    set("http://h.example/", {"sid", "forged", "", "/deeper"});
    set("http://www.h.example/", {"sid", "forged", "h.example", "/"});
    set("http://h.example/", {"sid", "", "", "/", false, false, TimePoint()});
    EXPECT_EQ(header("https://h.example/deeper"), "sid=secret");
    // Over https it may change.
    set("https://h.example/", {"sid", "renewed", "", "/", true});
    EXPECT_EQ(header("https://h.example/"), "sid=renewed");
}

struct PrefixCase {
    const char* from;
    CookieSpec spec;
    bool stored;
};

TEST_F(BrowserCookieJarTest, SecureAndHostPrefixes) {
    const PrefixCase cases[] = {
        {"https://h.example/", {"__Secure-id", "1", "", "/", true}, true},
        {"https://h.example/", {"__Secure-id", "1", "", "/", false}, false},
        {"https://h.example/", {"__secure-id", "1", "", "/", false}, false},
        {"https://www.h.example/", {"__Secure-id", "1", "h.example", "/x", true}, true},
        {"https://h.example/", {"__Host-id", "1", "", "/", true}, true},
        {"https://h.example/", {"__HOST-id", "1", "", "/", false}, false},
        {"https://www.h.example/", {"__Host-id", "1", "h.example", "/", true}, false},
        {"https://h.example/", {"__Host-id", "1", "", "/sub", true}, false},
        // Default path of "/a/b" is "/a".
        {"https://h.example/a/b", {"__Host-id", "1", "", "", true}, false},
        {"https://h.example/a", {"__Host-id", "1", "", "", true}, true},
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(c.spec.name + " from " + c.from);
        jar.clear();
        set(c.from, c.spec);
        EXPECT_EQ(jar.allCookies().size(), c.stored ? 1u : 0u);
    }
}

TEST_F(BrowserCookieJarTest, ExpiryDeletionAndTheLifetimeCap) {
    const TimePoint now = *clock.now;
    set("http://h.example/", {"session", "1"});
    set("http://h.example/", {"short", "1", "", "/", false, false, now + 10s});
    set("http://h.example/", {"gone", "1", "", "/", false, false, now + 100s});
    EXPECT_EQ(header("http://h.example/"), "session=1; short=1; gone=1");

    // A date in the past deletes; so does "now" itself.
    set("http://h.example/", {"gone", "", "", "/", false, false, now});
    set("http://h.example/", {"never", "1", "", "/", false, false, now - 1s});
    EXPECT_EQ(header("http://h.example/"), "session=1; short=1");

    clock.advance(10s);
    EXPECT_EQ(header("http://h.example/"), "session=1");
    EXPECT_EQ(jar.allCookies().size(), 1u);

    set("http://h.example/", {"long", "1", "", "/", false, false, *clock.now + 1000 * 24h});
    EXPECT_EQ(jar.allCookies().back().expiry, *clock.now + 400 * 24h);
}

TEST_F(BrowserCookieJarTest, LongerPathsFirstThenOldestAndAReplacementKeepsItsPlace) {
    set("http://h.example/", {"first", "1", "", "/"});
    clock.advance(1s);
    set("http://h.example/", {"deep", "1", "", "/a/b"});
    set("http://h.example/", {"mid", "1", "", "/a"});
    set("http://h.example/", {"second", "1", "", "/"});
    EXPECT_EQ(header("http://h.example/a/b/c"), "deep=1; mid=1; first=1; second=1");

    set("http://h.example/", {"first", "2", "", "/"});
    EXPECT_EQ(header("http://h.example/a/b/c"), "deep=1; mid=1; first=2; second=1");
    // Equal creation times keep insertion order.
    set("http://h.example/", {"third", "1", "", "/"});
    set("http://h.example/", {"fourth", "1", "", "/"});
    EXPECT_EQ(header("http://h.example/"), "first=2; second=1; third=1; fourth=1");
}

TEST_F(BrowserCookieJarTest, IdentityIsNameDomainAndPath) {
    set("http://www.h.example/", {"id", "host", ""});
    set("http://www.h.example/", {"id", "domain", "h.example"});
    set("http://www.h.example/", {"id", "deep", "", "/app"});
    set("http://www.h.example/", {"id", "host2", ""});
    EXPECT_EQ(jar.allCookies().size(), 3u);
    EXPECT_EQ(header("http://www.h.example/app"), "id=deep; id=host2; id=domain");

    Cookie key = make("http://www.h.example/other", {"id", "ignored", "", "/app"});
    EXPECT_TRUE(jar.deleteCookie(key));
    EXPECT_FALSE(jar.deleteCookie(key));
    EXPECT_TRUE(jar.deleteCookie(make("https://www.h.example/", {"id", "", "H.Example", "/"})));
    EXPECT_EQ(header("http://www.h.example/app"), "id=host2");
}

TEST_F(BrowserCookieJarTest, NamesAndValuesOnTheWireAsSet) {
    set("http://h.example/", {"q", "\"quoted value\""});
    set("http://h.example/", {"", "nameless"});
    set("http://h.example/", {"empty", ""});
    set("http://h.example/", {"pct", "%41=%"});
    EXPECT_EQ(header("http://h.example/"), "q=\"quoted value\"; nameless; empty=; pct=%41=%");
    EXPECT_EQ(header("http://other.example/"), "");
}

TEST_F(BrowserCookieJarTest, BytesThatWouldBreakTheFieldOrTheFileAreRefused) {
    const CookieSpec refused[] = {
        {"a;b", "1"}, {"a=b", "1"},     {"a", "1;2"}, {"a", "1\r\nX: y"}, {"a", std::string("1\0", 2)},
        {"a", "1\t2"}, {"a\x7f", "1"}, {"", ""},
    };
    for (const CookieSpec& spec : refused) {
        set("http://h.example/", spec);
    }
    EXPECT_TRUE(jar.allCookies().empty());
}

TEST_F(BrowserCookieJarTest, NameAndValueTogetherAtMost4096Bytes) {
    set("http://h.example/", {"n", std::string(4095, 'v')});
    set("http://h.example/", {"m", std::string(4096, 'v')});
    ASSERT_EQ(jar.allCookies().size(), 1u);
    EXPECT_EQ(jar.allCookies()[0].name, "n");
}

TEST_F(BrowserCookieJarTest, PerSiteLimitEvictsExpiredThenLeastRecentlyUsed) {
    // All of one registrable domain, spread over two hosts and Domain cookies.
    for (int i = 0; i < 180; ++i) {
        set(i % 2 == 0 ? "http://a.site.example/" : "http://b.site.example/",
            {"c" + std::to_string(i), "1", i % 3 == 0 ? "site.example" : ""});
    }
    set("http://other.example/", {"elsewhere", "1"});
    set("http://a.site.example/", {"soon", "1", "", "/", false, false, *clock.now + 5s});
    // One over: c0, the least recently used, goes.
    EXPECT_EQ(stored(), 181u);
    EXPECT_FALSE(holds("c0"));

    // A lookup for b uses b's cookies and the Domain ones. Then the expired
    // cookie goes before any other, and then c2, the oldest cookie unused.
    header("http://b.site.example/");
    clock.advance(5s);
    set("http://a.site.example/", {"new1", "1"});
    EXPECT_FALSE(holds("soon"));
    EXPECT_TRUE(holds("c2"));
    set("http://a.site.example/", {"new2", "1"});
    EXPECT_FALSE(holds("c2"));
    for (const char* kept : {"c1", "c3", "c4", "new1", "new2", "elsewhere"}) {
        EXPECT_TRUE(holds(kept)) << kept;
    }
    EXPECT_EQ(stored(), 181u);
}

TEST_F(BrowserCookieJarTest, TotalLimitEvictsTheLeastRecentlyUsedAnywhere) {
    for (int i = 0; i < 3000; ++i) {
        set("http://h" + std::to_string(i) + ".example/", {"c", std::to_string(i)});
    }
    header("http://h0.example/");
    set("http://new.example/", {"c", "new"});
    EXPECT_EQ(stored(), 3000u);
    EXPECT_EQ(header("http://h0.example/"), "c=0");
    EXPECT_EQ(header("http://h1.example/"), "");
    EXPECT_EQ(header("http://h2.example/"), "c=2");
    EXPECT_EQ(header("http://new.example/"), "c=new");
}

TEST_F(BrowserCookieJarTest, CookiesForUrlAndAllCookiesGiveTheRecords) {
    const TimePoint created = *clock.now;
    set("https://h.example/app/page", {"id", "7", "", "", true, true, created + 60s});
    clock.advance(1s);
    set("http://h.example/", {"later", "1"});

    const std::vector<Cookie> found = jar.cookiesForUrl(Url("https://h.example/app/x"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "id");
    EXPECT_EQ(found[0].path, "/app");
    EXPECT_TRUE(found[0].secure);
    EXPECT_TRUE(found[0].httpOnly);
    EXPECT_EQ(found[0].expiry, created + 60s);
    EXPECT_EQ(found[0].creation, created);
    EXPECT_EQ(found[0].url, Url("https://h.example/app/page"));
    EXPECT_EQ(found[1].creation, created + 1s);

    EXPECT_EQ(jar.allCookies().size(), 2u);
    jar.clear();
    EXPECT_TRUE(jar.allCookies().empty());
    EXPECT_EQ(header("https://h.example/app/x"), "");
}

TEST(CookieJarDefaultTest, PlainCookieJarLeavesTheCookieFieldToTheAdapter) {
    CookieJar jar;
    Cookie cookie("a", "1", Url("http://h.example/"));
    cookie.path = "/x";
    cookie.secure = true;
    jar.insertCookie(cookie);
    EXPECT_EQ(jar.cookieHeaderForUrl(Url("http://h.example/")), std::nullopt);
    // Attributes are kept, not honoured.
    const std::vector<Cookie> found = jar.cookiesForUrl(Url("http://h.example/"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "/x");
    EXPECT_TRUE(found[0].secure);
}

}  // namespace
}  // namespace Velgar::Networking
