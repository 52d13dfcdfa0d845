/*
 * Checks how a Set-Cookie field, a cookie date and a host name are read, by calling the functions
 * directly with no server. Fields are parsed against one fixed origin and one fixed time, so
 * default paths and expiry times can be compared exactly. Fields that should parse go through a
 * helper that reports a refusal and still returns a cookie, while refused fields go straight to
 * the parser and must give no value. Tables hold the variants, and a trace or the streamed input
 * names the failing row.
 */
#include <Networking/CookieJar/Detail/SetCookie.h>

#include <Networking/CookieJar/Detail/CookieRules.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace Velgar::Networking::detail {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

// 2026-12-22 20:00:00 UTC.
const TimePoint now = timeFromSeconds(1797969600);
// The default path comes from this URL: /account/settings cut before its last slash gives
// /account, which the tests expect wherever Path is missing or unusable.
const Url origin("https://www.shop.example/account/settings");

// A refused field fails the test without ending it: EXPECT records the failure and value_or
// supplies a blank cookie, so the caller still has an object to compare.
Cookie parsed(const std::string& field) {
    const std::optional<Cookie> cookie = parseSetCookie(field, origin, now);
    EXPECT_TRUE(cookie.has_value()) << field;
    return cookie.value_or(Cookie("", "", Url()));
}

// Hosts are compared in one spelling, whichever IDNA engine the platform has
// (libidn2, or Windows's own).
TEST(CanonicalHostTest, LowerCaseALabelsWithoutTheTrailingDot) {
    // The literals are split after \xBC and \x9C because a hex escape swallows every hex digit
    // that follows it, and the next letter, c or C, is one.
    const std::pair<std::string, std::string> cases[] = {
        {"Shop.EXAMPLE.", "shop.example"},
        {"b\xC3\xBC" "cher.test", "xn--bcher-kva.test"},
        {"B\xC3\x9C" "CHER.Test..", "xn--bcher-kva.test"},
        {"www.\xE4\xBE\x8B\xE3\x81\x88.jp", "www.xn--r8jz45g.jp"},
        // Not UTF-8: no A-label, the bytes stay.
        {"A\xFF.Test", "a\xFF.test"},
    };
    for (const auto& [host, expected] : cases) {
        EXPECT_EQ(canonicalHost(host), expected) << host;
    }
}

TEST(SetCookieTest, NameValueAndEveryAttribute) {
    // The blanks around the name and the value go, the one inside the value stays, and the domain
    // loses its leading dot and its capitals.
    const Cookie cookie = parsed(
        " id = a b ; Domain=.Shop.EXAMPLE; Path=/account; Secure; HttpOnly; SameSite=Lax; "
        "Max-Age=60");
    EXPECT_EQ(cookie.name, "id");
    EXPECT_EQ(cookie.value, "a b");
    EXPECT_EQ(cookie.url, origin);
    EXPECT_EQ(cookie.domain, "shop.example");
    EXPECT_EQ(cookie.path, "/account");
    EXPECT_TRUE(cookie.secure);
    EXPECT_TRUE(cookie.httpOnly);
    // Max-Age counts from the time passed in, not from the running clock, so the sum can be
    // compared exactly.
    EXPECT_EQ(cookie.expiry, now + 60s);
}

TEST(SetCookieTest, DefaultsWhenNoAttributes) {
    // Only the first = divides name from value; the second one and both quotes belong to the
    // value.
    const Cookie cookie = parsed("id=\"quoted=value\"");
    EXPECT_EQ(cookie.value, "\"quoted=value\"");
    EXPECT_EQ(cookie.domain, "");
    EXPECT_EQ(cookie.path, "/account");
    EXPECT_FALSE(cookie.secure);
    EXPECT_FALSE(cookie.httpOnly);
    EXPECT_EQ(cookie.expiry, std::nullopt);
}

// An empty expiry means that neither Max-Age nor Expires gave a time, and an empty domain that no
// Domain value was taken.
struct AttributeCase {
    std::string field;
    std::optional<TimePoint> expiry;
    const char* path;
    const char* domain;
};

TEST(SetCookieTest, AttributeValuesAndPrecedence) {
    const TimePoint date = timeFromSeconds(1798761600);  // 2027-01-01 00:00:00
    const AttributeCase cases[] = {
        {"a=1; Expires=Fri, 01 Jan 2027 00:00:00 GMT", date, "/account", ""},
        // Max-Age wins over Expires, in either order; the last Max-Age counts.
        {"a=1; Max-Age=10; Expires=Fri, 01 Jan 2027 00:00:00 GMT", now + 10s, "/account", ""},
        {"a=1; Expires=Fri, 01 Jan 2027 00:00:00 GMT; max-age=10", now + 10s, "/account", ""},
        {"a=1; Max-Age=10; Max-Age=20", now + 20s, "/account", ""},
        // Zero or less: at the earliest time, so that it deletes.
        {"a=; Max-Age=0", TimePoint(), "/account", ""},
        {"a=; Max-Age=-5", TimePoint(), "/account", ""},
        // Not a number: ignored, and Expires stands.
        {"a=1; Max-Age=1e3; Expires=Fri, 01 Jan 2027 00:00:00 GMT", date, "/account", ""},
        {"a=1; Max-Age=+5", std::nullopt, "/account", ""},
        {"a=1; Max-Age=", std::nullopt, "/account", ""},
        {"a=1; Expires=tomorrow", std::nullopt, "/account", ""},
        // Path: the last one; a bad one means the default path.
        {"a=1; Path=/x; Path=/y", std::nullopt, "/y", ""},
        {"a=1; Path=/x; Path=y", std::nullopt, "/account", ""},
        {"a=1; Path=", std::nullopt, "/account", ""},
        // Domain: the last non-empty one.
        {"a=1; Domain=shop.example; Domain=", std::nullopt, "/account", "shop.example"},
        {"a=1; Domain=a.example; Domain=B.example", std::nullopt, "/account", "b.example"},
        // Over 1024 bytes: the attribute is ignored.
        {"a=1; Path=/" + std::string(1024, 'p'), std::nullopt, "/account", ""},
    };
    for (const AttributeCase& c : cases) {
        SCOPED_TRACE(c.field.substr(0, 80));
        const Cookie cookie = parsed(c.field);
        EXPECT_EQ(cookie.expiry, c.expiry);
        EXPECT_EQ(cookie.path, c.path);
        EXPECT_EQ(cookie.domain, c.domain);
    }
}

TEST(SetCookieTest, NamelessAndRefusedFields) {
    const Cookie nameless = parsed("justavalue; Path=/");
    EXPECT_EQ(nameless.name, "");
    EXPECT_EQ(nameless.value, "justavalue");
    EXPECT_EQ(parsed("=v").name, "");
    EXPECT_EQ(parsed("n=").value, "");

    // Name or value may be empty, but not both. The NUL row passes the length 3, because without
    // it the string would end at "a=", an ordinary cookie with an empty value.
    for (const std::string& field :
         {std::string("="), std::string(" ; Path=/"), std::string(""), std::string("a=1\r\nX: y"),
          std::string("a=1\x01"), std::string("a=1; Path=/\x7f"), std::string("a=\0b", 3)}) {
        EXPECT_EQ(parseSetCookie(field, origin, now), std::nullopt) << field;
    }
}

struct DateCase {
    const char* text;
    long long seconds;  // -1: no date
};

TEST(SetCookieTest, CookieDates) {
    // Two-digit years turn at 70: 69 is 2069, 70 is 1970 and 94 is 1994. The weekday may be
    // missing and trailing text is ignored, but day, month, year and time must all be there and
    // real: 29 February exists in 2028, not in 2027.
    const DateCase cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"6 nov 1994 8:49:37", 784111777},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},
        {"Tue, 29 Feb 2028 12:00:00 GMT", 1835438400},
        {"Fri, 01 Jan 2027 00:00:00 GMT; extra", 1798761600},
        {"01 Jan 69 00:00:00", 3124224000},  // 2069
        {"01 Jan 70 00:00:00", 0},
        // Not a date.
        {"Tue, 29 Feb 2027 12:00:00 GMT", -1},
        {"Fri, 31 Apr 2027 12:00:00 GMT", -1},
        {"Fri, 01 Jan 2027 24:00:00 GMT", -1},
        {"Fri, 01 Jan 2027 00:60:00 GMT", -1},
        {"Fri, 01 Jan 1600 00:00:00 GMT", -1},
        {"Fri, 01 Jan 2027", -1},
        {"Fri, 01 2027 00:00:00 GMT", -1},
        {"Fri, 001 Jan 2027 00:00:00 GMT", -1},
        {"", -1},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<TimePoint> date = parseCookieDate(c.text);
        if (c.seconds < 0) {
            EXPECT_EQ(date, std::nullopt);
        } else {
            EXPECT_EQ(date, timeFromSeconds(c.seconds));
        }
    }
}

// A system clock that counts nanoseconds in 64 bits ends in the year 2262, and this Max-Age does
// not fit a signed 64-bit integer. Wrapped around, either could land in the past and delete the
// cookie, so both must come out later than now.
TEST(SetCookieTest, FarDatesAndAgesStayWithinTheClock) {
    const std::optional<TimePoint> far = parseCookieDate("31 Dec 9999 23:59:59");
    ASSERT_TRUE(far.has_value());
    EXPECT_GT(*far, now);
    EXPECT_GT(*parsed("a=1; Max-Age=99999999999999999999").expiry, now);
}

}  // namespace
}  // namespace Velgar::Networking::detail
