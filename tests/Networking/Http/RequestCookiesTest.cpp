// The Cookie text of a hop, and how the engine's cookie lines are read and
// matched against a hop.
#include <Networking/Http/Transport/RequestCookies.h>

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Velgar::Networking;
using namespace Velgar::Networking::detail;

TEST(CookieFieldValue, JoinsEncodedPairsInMapOrder) {
    EXPECT_EQ(cookieFieldValue({{"b", "2"}, {"a b", "x;y"}, {"", "anonymous"}, {"e", ""}}, {}),
              "=anonymous; a%20b=x%3By; b=2; e=");
    EXPECT_EQ(cookieFieldValue({}, {}), "");
}

TEST(CookieFieldValue, LeavesOutTheNamesAServerRenewed) {
    EXPECT_EQ(cookieFieldValue({{"a", "1"}, {"b", "2"}, {"c d", "3"}}, {"a", "c%20d"}), "b=2");
    EXPECT_EQ(cookieFieldValue({{"a", "1"}}, {"a"}), "");
}

TEST(CookieFromEngineLine, ReadsEveryAttribute) {
    const std::optional<ResponseCookie> domainCookie =
        cookieFromEngineLine("#HttpOnly_.example.com\tTRUE\t/app\tTRUE\t1900000000\tsid\ta\tb");
    ASSERT_TRUE(domainCookie.has_value());
    EXPECT_EQ(domainCookie->domain, "example.com");
    EXPECT_FALSE(domainCookie->hostOnly);
    EXPECT_EQ(domainCookie->path, "/app");
    EXPECT_TRUE(domainCookie->secure);
    EXPECT_TRUE(domainCookie->httpOnly);
    ASSERT_TRUE(domainCookie->expires.has_value());
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*domainCookie->expires), 1900000000);
    EXPECT_EQ(domainCookie->name, "sid");
    EXPECT_EQ(domainCookie->value, "a\tb");

    const std::optional<ResponseCookie> sessionCookie =
        cookieFromEngineLine("127.0.0.1\tFALSE\t/\tFALSE\t0\tlang\t");
    ASSERT_TRUE(sessionCookie.has_value());
    EXPECT_EQ(sessionCookie->domain, "127.0.0.1");
    EXPECT_TRUE(sessionCookie->hostOnly);
    EXPECT_FALSE(sessionCookie->httpOnly);
    EXPECT_FALSE(sessionCookie->expires.has_value());
    EXPECT_EQ(sessionCookie->value, "");

    EXPECT_FALSE(cookieFromEngineLine("example.com\tFALSE\t/\tFALSE\t0").has_value());
}

TEST(EngineSends, MatchesDomainPathSecurityAndExpiry) {
    const std::time_t now = 1700000000;
    auto cookie = [](std::string domain, bool hostOnly, std::string path, bool secure) {
        ResponseCookie c;
        c.name = "n";
        c.domain = std::move(domain);
        c.hostOnly = hostOnly;
        c.path = std::move(path);
        c.secure = secure;
        return c;
    };
    ResponseCookie expired = cookie("example.com", true, "/", false);
    expired.expires = std::chrono::system_clock::from_time_t(now - 1);
    ResponseCookie fresh = expired;
    fresh.expires = std::chrono::system_clock::from_time_t(now + 60);
    // Past 2038, where a 32-bit time_t (mingw-w64's on i686) ends.
    ResponseCookie in2100 = expired;
    in2100.expires = std::chrono::system_clock::time_point(std::chrono::seconds(4102444800LL));
    struct Case {
        const char* name;
        ResponseCookie cookie;
        std::string host;
        std::string path;
        bool secureChannel;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"host-only, same host", cookie("example.com", true, "/", false), "EXAMPLE.com", "/x", false, true},
        {"host-only, subdomain", cookie("example.com", true, "/", false), "a.example.com", "/", false, false},
        {"domain, subdomain", cookie("example.com", false, "/", false), "a.example.com", "/", false, true},
        {"domain, lookalike", cookie("example.com", false, "/", false), "badexample.com", "/", false, false},
        {"path prefix at a slash", cookie("h", true, "/app", false), "h", "/app/x", false, true},
        {"path equal", cookie("h", true, "/app", false), "h", "/app", false, true},
        {"path prefix inside a segment", cookie("h", true, "/app", false), "h", "/application", false, false},
        {"path outside", cookie("h", true, "/app/", false), "h", "/", false, false},
        {"secure over a plain channel", cookie("h", true, "/", true), "h", "/", false, false},
        {"secure over a secure channel", cookie("h", true, "/", true), "h", "/", true, true},
        {"expired", expired, "example.com", "/", false, false},
        {"not yet expired", fresh, "example.com", "/", false, true},
        {"expiring in 2100", in2100, "example.com", "/", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engineSends(c.cookie, c.host, c.path, c.secureChannel, now), c.sent) << c.name;
    }
}

}  // namespace
