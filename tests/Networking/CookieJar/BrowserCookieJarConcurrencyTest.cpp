// Eight threads on one BrowserCookieJar: each writes, replaces, deletes and
// reads back the cookies of its own site, while all of them crowd one shared
// site past its limit, so that eviction runs between the others' lookups.
// Without the jar's lock ThreadSanitizer reports the races even on runs where
// nothing visibly breaks; with it, every thread reads exactly its own writes.
#include <Networking/CookieJar/BrowserCookieJar.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace Velgar::Networking {
namespace {

constexpr int threadCount = 8;
constexpr int rounds = 150;

Cookie cookieFor(const std::string& url, const std::string& name, const std::string& value,
                 const std::string& path) {
    Cookie cookie(name, value, Url(url));
    cookie.path = path;
    return cookie;
}

TEST(BrowserCookieJarConcurrencyTest, ConcurrentThreadsReadTheirOwnWritesWhileEvictionRuns) {
    BrowserCookieJar jar;
    std::atomic<int> ready{0};
    std::atomic<int> mismatches{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threadCount) {
                std::this_thread::yield();
            }
            const std::string own = "http://www.site" + std::to_string(t) + ".example";
            for (int round = 0; round < rounds; ++round) {
                const std::string version = std::to_string(round);
                jar.insertCookie(cookieFor(own + "/", "deep", version, "/a/b"));
                jar.insertCookie(cookieFor(own + "/", "root", version, "/"));
                if (round % 2 == 0) {
                    jar.insertCookie(cookieFor(own + "/", "odd", version, "/a"));
                } else {
                    jar.deleteCookie(cookieFor(own + "/", "odd", "", "/a"));
                }
                // Everyone crowds one site; its limit evicts all the time.
                jar.insertCookie(cookieFor("http://crowd.example/", "t" + std::to_string(t) + "r" + version,
                                           "1", "/"));

                const std::string expected = round % 2 == 0
                                                 ? "deep=" + version + "; odd=" + version + "; root=" + version
                                                 : "deep=" + version + "; root=" + version;
                if (jar.cookieHeaderForUrl(Url(own + "/a/b/c")).value() != expected) {
                    mismatches.fetch_add(1);
                }
                if (jar.cookiesForUrl(Url("http://crowd.example/")).size() > 180) {
                    mismatches.fetch_add(1);
                }
                if (round % 25 == 0 && jar.allCookies().size() > 180 + 3 * threadCount) {
                    mismatches.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(jar.cookiesForUrl(Url("http://crowd.example/")).size(), 180u);
    // Per site: deep and root of the last round; odd deleted in it.
    EXPECT_EQ(jar.allCookies().size(), 180u + 2 * threadCount);
}

}  // namespace
}  // namespace Velgar::Networking
