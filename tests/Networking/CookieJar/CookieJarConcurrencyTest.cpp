// Many threads on one CookieJar at once. Writers insert (both overloads),
// replace and delete their own keys and fight over one shared key; readers look
// up the same hosts all the while. Every cookie is made self-describing (its
// value and its URL path carry the same name and version), so a reader can tell
// a half-made or torn cookie from a whole one. Without the jar's lock the map is
// modified and read concurrently, which ThreadSanitizer reports as a data race
// even on runs where nothing visibly breaks.
#include <Networking/CookieJar/CookieJar.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Velgar::Networking {
namespace {

const std::vector<std::string> hosts = {"shared.example", "shared.example.x"};
constexpr int writerCount = 6;
constexpr int readerCount = 3;
constexpr int namesPerWriter = 40;
constexpr int rounds = 30;
const std::string commonName = "common";

std::string ownName(int writer, int index) {
    return "w" + std::to_string(writer) + "-" + std::to_string(index);
}
const std::string& hostOf(int index) {
    return hosts[static_cast<std::size_t>(index) % hosts.size()];
}

Cookie makeCookie(const std::string& name, const std::string& version, const std::string& host) {
    Url url("http://placeholder/");
    url.setHost(host);
    url.setPath("/" + name + "/" + version);
    return Cookie(name, name + "=" + version, url);
}

// True when value and URL of `cookie` describe the same write.
bool isWhole(const Cookie& cookie, const std::string& host) {
    const std::string prefix = cookie.name + "=";
    if (cookie.url.host() != host || cookie.value.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    const std::string version = cookie.value.substr(prefix.size());
    return !version.empty() && cookie.url.path() == "/" + cookie.name + "/" + version;
}

TEST(CookieJarConcurrencyTest, ConcurrentWritersAndReadersLoseNothingAndSeeNoTornCookie) {
    CookieJar jar;
    std::atomic<int> ready{0};
    std::atomic<int> writersLeft{writerCount};
    std::atomic<int> tornCookies{0};
    std::atomic<int> disorderedReads{0};
    std::atomic<int> reads{0};
    std::atomic<int> wrongDeleteResults{0};

    auto waitForAll = [&] {
        ready.fetch_add(1);
        while (ready.load() < writerCount + readerCount) {
            std::this_thread::yield();
        }
    };

    // What each writer left behind: name -> version still stored.
    std::vector<std::map<std::string, std::string>> finalState(writerCount);

    std::vector<std::thread> threads;
    for (int w = 0; w < writerCount; ++w) {
        threads.emplace_back([&, w] {
            waitForAll();
            std::map<std::string, std::string>& mine = finalState[static_cast<std::size_t>(w)];
            for (int round = 0; round < rounds; ++round) {
                const std::string version = "t" + std::to_string(w) + "r" + std::to_string(round);
                for (int i = 0; i < namesPerWriter; ++i) {
                    Cookie cookie = makeCookie(ownName(w, i), version, hostOf(i));
                    if ((i + round) % 2 == 0) {
                        jar.insertCookie(std::move(cookie));
                    } else {
                        jar.insertCookie(cookie);
                    }
                    mine[ownName(w, i)] = version;
                }
                jar.insertCookie(makeCookie(commonName, version, hosts[0]));
                for (int i = round % 3; i < namesPerWriter; i += 3) {
                    const Cookie key = makeCookie(ownName(w, i), "any", hostOf(i));
                    if (!jar.deleteCookie(key) || jar.deleteCookie(key)) {
                        wrongDeleteResults.fetch_add(1);
                    }
                    mine.erase(ownName(w, i));
                }
            }
            writersLeft.fetch_sub(1);
        });
    }
    for (int r = 0; r < readerCount; ++r) {
        threads.emplace_back([&] {
            waitForAll();
            do {
                for (const std::string& host : hosts) {
                    Url url("http://placeholder/");
                    url.setHost(host);
                    const std::vector<Cookie> cookies = jar.cookiesForUrl(url);
                    for (std::size_t i = 0; i < cookies.size(); ++i) {
                        if (!isWhole(cookies[i], host)) {
                            tornCookies.fetch_add(1);
                        }
                        if (i > 0 && !(cookies[i - 1].name < cookies[i].name)) {
                            disorderedReads.fetch_add(1);
                        }
                    }
                    reads.fetch_add(1);
                }
            } while (writersLeft.load() > 0);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(tornCookies.load(), 0);
    EXPECT_EQ(disorderedReads.load(), 0);
    EXPECT_EQ(wrongDeleteResults.load(), 0);
    EXPECT_GT(reads.load(), 0);

    // Exactly the writers' surviving cookies, with their last versions, and the
    // shared key once, as one writer's last write.
    std::map<std::string, std::map<std::string, std::string>> expected;
    for (int w = 0; w < writerCount; ++w) {
        for (const auto& [name, version] : finalState[static_cast<std::size_t>(w)]) {
            const int index = std::stoi(name.substr(name.find('-') + 1));
            expected[hostOf(index)][name] = version;
        }
    }
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        Url url("http://placeholder/");
        url.setHost(host);
        std::map<std::string, std::string> actual;
        for (const Cookie& cookie : jar.cookiesForUrl(url)) {
            ASSERT_TRUE(isWhole(cookie, host)) << cookie.name << " " << cookie.value;
            if (cookie.name == commonName) {
                EXPECT_EQ(cookie.value.substr(cookie.value.find('r') + 1),
                          std::to_string(rounds - 1));
                continue;
            }
            actual[cookie.name] = cookie.value.substr(cookie.name.size() + 1);
        }
        EXPECT_EQ(actual, expected[host]);
    }
}

}  // namespace
}  // namespace Velgar::Networking
