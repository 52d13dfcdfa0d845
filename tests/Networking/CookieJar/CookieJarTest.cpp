/*
 * Exercises CookieJar from one thread through insertCookie, deleteCookie and cookiesForUrl, and
 * checks Cookie's constructor. A cookie's key is the host of its URL plus its name, so the tests
 * vary scheme, port, path and value to show that these do not affect a match. Each test builds its
 * own jar and shares no state with the others. The larger ones compare the jar with a plain vector
 * that follows the same rules, or fill it up to its limits and look at which cookies are left.
 */
#include <Networking/CookieJar/CookieJar.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Velgar::Networking {
namespace {

// The host goes in through setHost instead of being spliced into the URL text, so "" or "ab\x01"
// need not survive URL parsing. RangeLookupEqualsAFullWalk compares url.host() with the same
// string, so it relies on setHost keeping the bytes unchanged.
Url urlWithHost(const std::string& host) {
    Url url("http://placeholder/");
    url.setHost(host);
    return url;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps the order in which the jar returned the cookies, so comparing two Pairs checks the order
// as well as the content. The URL is dropped; tests that care about it compare it themselves.
Pairs namesAndValues(const std::vector<Cookie>& cookies) {
    Pairs result;
    for (const Cookie& cookie : cookies) {
        result.emplace_back(cookie.name, cookie.value);
    }
    return result;
}

TEST(CookieTest, ConstructorCopiesAllThreeFields) {
    const Url url("https://example.com:8443/login?next=home#top");
    // The value contains '=' and '/' and the URL has a port, query and fragment, so a constructor
    // that split or trimmed any of them would show up here.
    const Cookie cookie("session", "a=b/c", url);
    EXPECT_EQ(cookie.name, "session");
    EXPECT_EQ(cookie.value, "a=b/c");
    EXPECT_EQ(cookie.url, url);
}

TEST(CookieJarTest, EmptyStoreHasNoCookies) {
    CookieJar jar;
    EXPECT_TRUE(jar.cookiesForUrl(Url("http://example.com/")).empty());
    EXPECT_TRUE(jar.cookiesForUrl(Url()).empty());
    EXPECT_FALSE(jar.deleteCookie(Cookie("id", "1", Url("http://example.com/"))));
}

// Only the host decides; it must match byte for byte.
TEST(CookieJarTest, CookiesAreFoundByExactHostOnly) {
    CookieJar jar;
    jar.insertCookie(Cookie("id", "1", Url("https://example.com:8443/login")));

    struct Case {
        std::string url;
        bool found;
    };
    const Case cases[] = {
        {"http://example.com/", true},
        {"https://example.com:8443/login", true},
        {"ftp://user:pw@example.com:21/other/path?x=1#a", true},
        {"http://sub.example.com/", false},
        {"http://example.com.evil/", false},
        {"http://example.co/", false},
        {"http://Example.com/", false},
        {"http://EXAMPLE.COM/", false},
        {"http://other.org/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Url url(c.url);
        // A URL that failed to parse could make a "not found" case pass for the wrong reason, so
        // validity is checked before the lookup.
        ASSERT_TRUE(url.isValid());
        const Pairs expected = c.found ? Pairs{{"id", "1"}} : Pairs{};
        EXPECT_EQ(namesAndValues(jar.cookiesForUrl(url)), expected);
    }
}

// Needs Url to keep capitals as well as the jar to compare them. If either folded case, the second
// insert would replace the first and the lookup for Example.com would give "lower".
TEST(CookieJarTest, CapitalisedHostIsAnotherHost) {
    CookieJar jar;
    jar.insertCookie(Cookie("id", "upper", Url("http://Example.com/")));
    jar.insertCookie(Cookie("id", "lower", Url("http://example.com/")));
    // The parentheses around Pairs are needed: the preprocessor does not treat braces as grouping
    // and would split the macro argument at the comma inside them.
    EXPECT_EQ(namesAndValues(jar.cookiesForUrl(Url("http://Example.com/"))),
              (Pairs{{"id", "upper"}}));
    EXPECT_EQ(namesAndValues(jar.cookiesForUrl(Url("http://example.com/"))),
              (Pairs{{"id", "lower"}}));
}

TEST(CookieJarTest, SameKeyReplacesValueAndWholeUrl) {
    CookieJar jar;
    jar.insertCookie(Cookie("id", "1", Url("http://example.com/first")));
    const Url second("https://example.com:444/second?x=y");
    jar.insertCookie(Cookie("id", "2", second));

    // The query has neither the port nor the path of the stored URL; the host alone leads to the
    // cookie, which must now carry the second URL in full.
    const std::vector<Cookie> cookies = jar.cookiesForUrl(Url("http://example.com/"));
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].value, "2");
    EXPECT_EQ(cookies[0].url, second);
}

TEST(CookieJarTest, SameNameForTwoHostsIsTwoCookies) {
    CookieJar jar;
    jar.insertCookie(Cookie("id", "a", Url("http://a.example/")));
    jar.insertCookie(Cookie("id", "b", Url("http://b.example/")));
    EXPECT_EQ(namesAndValues(jar.cookiesForUrl(Url("http://a.example/"))), (Pairs{{"id", "a"}}));
    EXPECT_EQ(namesAndValues(jar.cookiesForUrl(Url("http://b.example/"))), (Pairs{{"id", "b"}}));
}

TEST(CookieJarTest, NamesAreOrderedByteWise) {
    CookieJar jar;
    const Url url("http://example.com/");
    // Inserted out of order on purpose. "\xff" must come last: where char is signed, comparing
    // plain chars would make it negative and put it before "B".
    for (const char* name : {"ab", "a", "B", "", "\xff", "b"}) {
        jar.insertCookie(Cookie(name, std::string("v") + name, url));
    }
    std::vector<std::string> names;
    for (const Cookie& cookie : jar.cookiesForUrl(url)) {
        names.push_back(cookie.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"", "B", "a", "ab", "b", "\xff"}));
}

TEST(CookieJarTest, DeleteMatchesByHostAndNameOnly) {
    CookieJar jar;
    jar.insertCookie(Cookie("id", "1", Url("http://example.com/path")));
    jar.insertCookie(Cookie("other", "2", Url("http://example.com/path")));

    EXPECT_FALSE(jar.deleteCookie(Cookie("id", "1", Url("http://example.org/path"))));
    EXPECT_FALSE(jar.deleteCookie(Cookie("ID", "1", Url("http://example.com/path"))));
    // Value, scheme, port and path all differ from the stored cookie, yet it is removed. The same
    // call again returns false because the key is gone, and "other" on the same host stays.
    EXPECT_TRUE(jar.deleteCookie(Cookie("id", "changed", Url("https://example.com:1/elsewhere"))));
    EXPECT_FALSE(jar.deleteCookie(Cookie("id", "changed", Url("https://example.com:1/elsewhere"))));
    EXPECT_EQ(namesAndValues(jar.cookiesForUrl(Url("http://example.com/"))),
              (Pairs{{"other", "2"}}));
}

// Three different keys: an empty name on a real host, a name on the empty host, and both empty. An
// empty part must not act as a wildcard, neither in the lookups nor in the delete.
TEST(CookieJarTest, EmptyHostAndEmptyNameAreOrdinaryKeys) {
    CookieJar jar;
    jar.insertCookie(Cookie("", "empty name", Url("http://example.com/")));
    jar.insertCookie(Cookie("id", "empty host", Url()));
    jar.insertCookie(Cookie("", "both empty", Url()));

    EXPECT_EQ(namesAndValues(jar.cookiesForUrl(Url())),
              (Pairs{{"", "both empty"}, {"id", "empty host"}}));
    EXPECT_EQ(namesAndValues(jar.cookiesForUrl(Url("http://example.com/"))),
              (Pairs{{"", "empty name"}}));
    EXPECT_TRUE(jar.deleteCookie(Cookie("", "", Url())));
    EXPECT_EQ(namesAndValues(jar.cookiesForUrl(Url())), (Pairs{{"id", "empty host"}}));
}

TEST(CookieJarTest, RvalueInsertStoresTheMovedCookie) {
    CookieJar jar;
    const Url url("http://example.com/a?b=c");
    // A thousand characters are well beyond a string's inline buffer, so moving the value really
    // hands over heap memory. The URL is const and copied into the cookie, so it stays usable for
    // the lookup after the move.
    Cookie cookie("session", std::string(1000, 'v'), url);
    jar.insertCookie(std::move(cookie));

    const std::vector<Cookie> cookies = jar.cookiesForUrl(url);
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].name, "session");
    EXPECT_EQ(cookies[0].value, std::string(1000, 'v'));
    EXPECT_EQ(cookies[0].url, url);
}

TEST(CookieJarTest, ReturnedCookiesAreCopies) {
    CookieJar jar;
    const Url url("http://example.com/");
    Cookie cookie("id", "1", url);
    jar.insertCookie(cookie);
    // Changes the caller's object after the insert, and below the returned one after the lookup.
    // If the jar shared storage with either, the last lookup would not give "1".
    cookie.value = "changed after insertion";

    std::vector<Cookie> cookies = jar.cookiesForUrl(url);
    ASSERT_EQ(cookies.size(), 1u);
    cookies[0].value = "changed after lookup";
    EXPECT_EQ(namesAndValues(jar.cookiesForUrl(url)), (Pairs{{"id", "1"}}));
}

TEST(CookieJarTest, UsableThroughTheInterface) {
    std::shared_ptr<ICookieJar> jar = std::make_shared<CookieJar>();
    jar->insertCookie(Cookie("id", "1", Url("http://example.com/")));
    EXPECT_EQ(jar->cookiesForUrl(Url("http://example.com/")).size(), 1u);
    // The empty value does not prevent the match, since deletion through the interface also goes
    // by host and name.
    EXPECT_TRUE(jar->deleteCookie(Cookie("id", "", Url("http://example.com/"))));
}

// The lookup visits only the queried host's range of the map; it must give
// exactly what filtering every stored cookie would. The hosts are chosen to sit
// next to each other in byte order: prefixes of one another, the empty host,
// capitals, and bytes above 0x7f, which sort after ASCII only when compared as
// unsigned.
TEST(CookieJarTest, RangeLookupEqualsAFullWalk) {
    // In byte order "ab" is followed directly by "ab\x01", then "ab.c", "abc" and "abcd", so a
    // range for "ab" that ends one entry late or matches by prefix picks up a foreign cookie.
    const std::vector<std::string> hosts = {
        "", "a", "ab", "abc", "abcd", "ab.c", "ab\x01", "ab\x7f", "ab\xff", "a\xff", "A", "Ab",
        "AB", "b", "example.com", "example.com.", "example.co", "Example.com", "sub.example.com"};
    const std::vector<std::string> names = {"", "a", "A", "ab", "b", "id", "\xff"};

    CookieJar jar;
    // The model has no limits, so the data must stay below the jar's: at most 7 names per host and
    // 19 × 7 = 133 cookies in all. Growing the lists past 180 names or 3000 cookies would make the
    // two diverge through eviction.
    std::vector<Cookie> model;  // every stored cookie, one per key
    auto modelInsert = [&](const Cookie& cookie) {
        auto same = std::find_if(model.begin(), model.end(), [&](const Cookie& stored) {
            return stored.url.host() == cookie.url.host() && stored.name == cookie.name;
        });
        if (same != model.end()) {
            *same = cookie;
        } else {
            model.push_back(cookie);
        }
    };
    // Returns what deleteCookie should return for the same key, so the deletion loop can compare
    // the two results directly.
    auto modelDelete = [&](const Cookie& cookie) {
        auto same = std::find_if(model.begin(), model.end(), [&](const Cookie& stored) {
            return stored.url.host() == cookie.url.host() && stored.name == cookie.name;
        });
        if (same == model.end()) {
            return false;
        }
        model.erase(same);
        return true;
    };
    auto fullWalk = [&](const std::string& host) {
        std::vector<Cookie> found;
        for (const Cookie& cookie : model) {
            if (cookie.url.host() == host) {
                found.push_back(cookie);
            }
        }
        // The model is in insertion order while the jar returns names in byte order. Names are
        // unique within a host, so the sort has no ties, and std::string compares bytes as
        // unsigned.
        std::sort(found.begin(), found.end(),
                  [](const Cookie& x, const Cookie& y) { return x.name < y.name; });
        return found;
    };
    auto expectSameAsFullWalk = [&](const std::string& step) {
        SCOPED_TRACE(step);
        std::vector<std::string> queried = hosts;
        // Hosts that are never stored, so their ranges must be empty. "aa" falls between "a" and
        // "ab", "ab\x80" between "ab\x7f" and "ab\xff", and "zzz" lies past the last stored host.
        queried.insert(queried.end(), {"aa", "abcde", "B", "ab\x80", "example", "zzz"});
        for (const std::string& host : queried) {
            SCOPED_TRACE("host \"" + host + "\"");
            const std::vector<Cookie> expected = fullWalk(host);
            const std::vector<Cookie> actual = jar.cookiesForUrl(urlWithHost(host));
            // Guards the indexing below. A failed ASSERT leaves only this lambda, so the test goes
            // on with its next step.
            ASSERT_EQ(actual.size(), expected.size());
            for (std::size_t i = 0; i < actual.size(); ++i) {
                EXPECT_EQ(actual[i].name, expected[i].name);
                EXPECT_EQ(actual[i].value, expected[i].value);
                EXPECT_EQ(actual[i].url, expected[i].url);
            }
        }
    };

    // Every host gets a different subset of the names, so neighbouring ranges
    // differ in size and content.
    for (std::size_t h = 0; h < hosts.size(); ++h) {
        for (std::size_t n = 0; n < names.size(); ++n) {
            // For host 0 this skips names 0, 3 and 6 and stores four; for host 1 it skips 2 and 5
            // and stores five.
            if ((h + n) % 3 != 0) {
                Cookie cookie(names[n], hosts[h] + "|" + names[n], urlWithHost(hosts[h]));
                jar.insertCookie(cookie);
                modelInsert(cookie);
            }
        }
    }
    expectSameAsFullWalk("after insertion");

    for (std::size_t h = 0; h < hosts.size(); h += 2) {
        // Not every one of these is a replacement: host 2 already has name 2, but host 0 had
        // skipped name 0 and gets a new cookie.
        Cookie cookie(names[h % names.size()], "replaced", urlWithHost(hosts[h]));
        jar.insertCookie(cookie);
        modelInsert(cookie);
    }
    expectSameAsFullWalk("after replacement");

    for (std::size_t h = 0; h < hosts.size(); ++h) {
        for (std::size_t n = 0; n < names.size(); n += 2) {
            const Cookie cookie(names[n], "", urlWithHost(hosts[h]));
            // Hits and misses are mixed: host 0 has names 0, 2 and 4 but not 6, so its last delete
            // must return false on both sides.
            EXPECT_EQ(jar.deleteCookie(cookie), modelDelete(cookie));
        }
    }
    expectSameAsFullWalk("after deletion");
}

// A server that sets a new name on every answer cannot grow the jar without
// bound: 180 per host, 3000 in all, the cookie stored longest ago going first.
TEST(CookieJarTest, ThePerHostLimitEvictsTheHostsOldestCookie) {
    CookieJar jar;
    const Url host = urlWithHost("a.example");
    const Url other = urlWithHost("b.example");
    // Stored first, so it is the oldest cookie in the whole jar; an eviction that ignored the host
    // would take this one.
    jar.insertCookie(Cookie("elsewhere", "1", other));
    for (int i = 0; i < 180; ++i) {
        jar.insertCookie(Cookie("c" + std::to_string(i), "1", host));
    }
    // Stored again, c0 is young; c1 is now the host's oldest.
    jar.insertCookie(Cookie("c0", "2", host));
    // The 181st name for the host, so exactly one cookie has to go.
    jar.insertCookie(Cookie("c180", "1", host));

    const std::vector<Cookie> kept = jar.cookiesForUrl(host);
    ASSERT_EQ(kept.size(), 180u);
    auto has = [](const std::vector<Cookie>& cookies, const std::string& name) {
        return std::any_of(cookies.begin(), cookies.end(),
                           [&](const Cookie& cookie) { return cookie.name == name; });
    };
    EXPECT_TRUE(has(kept, "c0"));
    EXPECT_FALSE(has(kept, "c1"));
    EXPECT_TRUE(has(kept, "c2"));
    EXPECT_TRUE(has(kept, "c180"));
    // Another host's older cookie is not the host's to lose.
    EXPECT_EQ(jar.cookiesForUrl(other).size(), 1u);

    // A deleted cookie frees its place: nothing else goes for the next one.
    EXPECT_TRUE(jar.deleteCookie(Cookie("c2", "", host)));
    // The delete left 179 cookies, so this one brings the host back to 180 and c3, now the oldest,
    // must survive.
    jar.insertCookie(Cookie("c181", "1", host));
    const std::vector<Cookie> after = jar.cookiesForUrl(host);
    EXPECT_EQ(after.size(), 180u);
    EXPECT_TRUE(has(after, "c3"));
    EXPECT_TRUE(has(after, "c181"));
}

TEST(CookieJarTest, TheTotalLimitEvictsTheJarsOldestCookie) {
    CookieJar jar;
    auto hostOf = [](int i) { return urlWithHost("h" + std::to_string(i) + ".example"); };
    // 3000 cookies on 30 hosts, 100 each, h0's first.
    for (int host = 0; host < 30; ++host) {
        for (int i = 0; i < 100; ++i) {
            // With 100 cookies per host the limit of 180 is never reached, so only the total limit
            // can evict. Filling host by host makes h0's cookies the oldest.
            jar.insertCookie(Cookie("n" + std::to_string(i), "v", hostOf(host)));
        }
    }
    // A replacement keeps the count at 3000 and evicts nothing, but makes n0 the youngest. The
    // next two inserts are new keys, and each pushes out one cookie: first n1, then n2.
    jar.insertCookie(Cookie("n0", "again", hostOf(0)));
    jar.insertCookie(Cookie("new", "v", urlWithHost("late.example")));
    jar.insertCookie(Cookie("newer", "v", urlWithHost("late.example")));

    // Adds up to 2 for late.example, 98 for h0 and 29 × 100 for the rest, which is 3000.
    std::size_t total = jar.cookiesForUrl(urlWithHost("late.example")).size();
    for (int host = 0; host < 30; ++host) {
        total += jar.cookiesForUrl(hostOf(host)).size();
    }
    EXPECT_EQ(total, 3000u);
    const Pairs first = namesAndValues(jar.cookiesForUrl(hostOf(0)));
    // n1 and n2 of h0 were the oldest once n0 was stored again.
    EXPECT_EQ(first.size(), 98u);
    EXPECT_TRUE(std::find(first.begin(), first.end(), std::make_pair(std::string("n0"),
                                                                     std::string("again"))) !=
                first.end());
    for (const auto& [name, value] : first) {
        EXPECT_TRUE(name != "n1" && name != "n2") << name;
    }
    EXPECT_EQ(jar.cookiesForUrl(hostOf(1)).size(), 100u);
}

}  // namespace
}  // namespace Velgar::Networking
