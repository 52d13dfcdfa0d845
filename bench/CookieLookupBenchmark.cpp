// Cookie lookup: CookieJar::cookiesForUrl with 10,000 cookies over 1,000 hosts,
// against a full walk of the same ordered map under the same kind of lock.
#include <benchmark/benchmark.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <Networking/CookieJar/CookieJar.h>

#include "Support/Results.h"

namespace {

using Velgar::Networking::Cookie;
using Velgar::Networking::CookieJar;
using Velgar::Networking::Url;

constexpr int hostCount = 1000;
constexpr int cookiesPerHost = 10;

std::string hostName(int index) { return "host" + std::to_string(index) + ".example.com"; }

// Built on the first call and shared by both benchmarks, so they ask for the same hosts in the
// same order. Both fetch it before their timed loop, which keeps string building out of the
// figures.
const std::vector<Url>& lookupUrls() {
    static const std::vector<Url> urls = [] {
        std::vector<Url> result;
        for (int h = 0; h < hostCount; ++h) {
            result.emplace_back("https://" + hostName(h) + "/account/settings?tab=1");
        }
        return result;
    }();
    return urls;
}

// Names repeat from host to host, so only the host tells two cookies with the same index apart.
// Host 2, index 3 gives cookie3 with value-65 (2 * 31 + 3).
Cookie makeCookie(int host, int index) {
    return Cookie("cookie" + std::to_string(index), "value-" + std::to_string(host * 31 + index),
                  Url("https://" + hostName(host) + "/login"));
}

// The store as a plain walk keeps it: every entry visited, the host compared.
class WalkingStore {
public:
    // Keyed by host and name: a second cookie with the same pair replaces the first.
    void insert(const Cookie& cookie) {
        std::lock_guard<std::mutex> lock(mutex_);
        cookies_.insert_or_assign({cookie.url.host(), cookie.name}, cookie);
    }

    // Goes through all 10,000 entries to copy out 10, without stopping after the host's run of
    // keys; that full pass is the baseline being measured.
    std::vector<Cookie> cookiesForUrl(const Url& url) const {
        const std::string host = url.host();
        std::vector<Cookie> result;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [key, cookie] : cookies_) {
            if (key.first == host) {
                result.push_back(cookie);
            }
        }
        return result;
    }

private:
    std::map<std::pair<std::string, std::string>, Cookie> cookies_;
    // Mutable so that the const lookup can lock it.
    mutable std::mutex mutex_;
};

// Works with any store that has insert(const Cookie&), so both sides hold the same 1,000 * 10
// cookies.
template <typename Store>
void fill(Store& store) {
    for (int h = 0; h < hostCount; ++h) {
        for (int c = 0; c < cookiesPerHost; ++c) {
            store.insert(makeCookie(h, c));
        }
    }
}

// Gives CookieJar the insert() that fill() calls. The lookup goes straight to the jar member, so
// this wrapper adds nothing to the timed call.
struct JarAdapter {
    CookieJar jar;
    void insert(const Cookie& cookie) { jar.insertCookie(cookie); }
};

void BM_CookieJarLookup(benchmark::State& state) {
    JarAdapter store;
    fill(store);
    const auto& urls = lookupUrls();
    std::size_t next = 0;
    for (auto _ : state) {
        std::vector<Cookie> found = store.jar.cookiesForUrl(urls[next]);
        // A lookup that finds too few or too many cookies would give a meaningless time.
        // SkipWithError doesn't leave the loop by itself, hence the break.
        if (found.size() != cookiesPerHost) {
            state.SkipWithError("wrong number of cookies");
            break;
        }
        benchmark::DoNotOptimize(found);
        // Moves to another host each time and wraps from 999 to 0, so no single position in the
        // map decides the figure.
        next = (next + 1) % urls.size();
    }
}

void BM_FullWalkLookup(benchmark::State& state) {
    WalkingStore store;
    fill(store);
    const auto& urls = lookupUrls();
    std::size_t next = 0;
    for (auto _ : state) {
        std::vector<Cookie> found = store.cookiesForUrl(urls[next]);
        if (found.size() != cookiesPerHost) {
            state.SkipWithError("wrong number of cookies");
            break;
        }
        benchmark::DoNotOptimize(found);
        next = (next + 1) % urls.size();
    }
}

BENCHMARK(BM_CookieJarLookup);
BENCHMARK(BM_FullWalkLookup);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    OrbBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (!reporter.has("BM_CookieJarLookup") || !reporter.has("BM_FullWalkLookup")) {
        return 1;  // a lookup failed, or a filter left one side out
    }
    const double jar = reporter.medianNs("BM_CookieJarLookup");
    const double walk = reporter.medianNs("BM_FullWalkLookup");
    // Above 1 means the jar is faster: 50,000 ns against 1,000 ns gives 50. Missing the target of
    // 20 changes the printed result but not the exit code.
    const double speedUp = walk / jar;
    OrbBench::printResult(
        "Cookie lookup, cookiesForUrl vs full walk (10,000 cookies, 1,000 hosts)",
        OrbBench::formatRatio(speedUp) + OrbBench::format(" (%.0f ns/lookup)", jar), ">= 20.00x",
        speedUp >= 20.0);
    return 0;
}
