// Cookie lookup: CookieJar::cookiesForUrl with 3,000 cookies (the jar's limit)
// over 1,000 hosts, against a full walk of the same ordered map under the same
// kind of lock. Cookie file load: BrowserCookieJar::load of a 100,000- and a
// 1,000,000-line cookies.txt, whose time per line must not grow with the
// file (a load once took 9.1 s and 82 s for them).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <Networking/CookieJar/BrowserCookieJar.h>
#include <Networking/CookieJar/CookieJar.h>

#include "Support/Results.h"

namespace {

using Velgar::Networking::Cookie;
using Velgar::Networking::CookieJar;
using Velgar::Networking::Url;

// The product, 1000 * 3 = 3000, has to stay within what the jar keeps. With more, cookies would be
// dropped and a lookup could return fewer than cookiesPerHost, which ends the benchmark with an
// error.
constexpr int hostCount = 1000;
constexpr int cookiesPerHost = 3;

std::string hostName(int index) { return "host" + std::to_string(index) + ".example.com"; }

// Built on the first call and shared by both lookup benchmarks, which fetch it before their timed
// loops, so building strings and URLs is not measured and both sides ask for the same hosts in the
// same order.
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

// Names repeat from host to host, so a store has to key on the host as well; values differ, as
// index stays below 31: host 2, index 1 gives "cookie1" and "value-63".
Cookie makeCookie(int host, int index) {
    return Cookie("cookie" + std::to_string(index), "value-" + std::to_string(host * 31 + index),
                  Url("https://" + hostName(host) + "/login"));
}

// The store as a plain walk keeps it: every entry visited, the host compared.
class WalkingStore {
public:
    void insert(const Cookie& cookie) {
        std::lock_guard<std::mutex> lock(mutex_);
        cookies_.insert_or_assign({cookie.url.host(), cookie.name}, cookie);
    }

    // The map is ordered by host, so a range search could stop early. Comparing all 3,000 keys to
    // return 3 cookies is the cost the jar is measured against, so keep the walk complete.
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
    mutable std::mutex mutex_;
};

template <typename Store>
void fill(Store& store) {
    for (int h = 0; h < hostCount; ++h) {
        for (int c = 0; c < cookiesPerHost; ++c) {
            store.insert(makeCookie(h, c));
        }
    }
}

// Gives CookieJar the insert() that fill() calls. The benchmark reaches through to jar for its
// lookups, so the adapter adds nothing to the timed path.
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
        // An empty or short result would be quicker to produce and flatter the figure.
        // SkipWithError does not leave the loop by itself, hence the break.
        if (found.size() != cookiesPerHost) {
            state.SkipWithError("wrong number of cookies");
            break;
        }
        benchmark::DoNotOptimize(found);
        next = (next + 1) % urls.size();
    }
}

// Mirrors BM_CookieJarLookup step for step, so that the ratio main takes reflects the stores
// alone; change both loops together.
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

// cookies.txt files of 100,000 and 1,000,000 lines, each line a cookie of its
// own name on one of 10,000 sites, written once into a folder of their own.
class CookieFiles {
public:
    CookieFiles() {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/orb-bench-cookies-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        folder_ = pattern;
    }
    // The files go first because rmdir removes a folder only when it is empty.
    ~CookieFiles() {
        for (const auto& [lines, path] : paths_) {
            std::remove(path.c_str());
        }
        ::rmdir(folder_.c_str());
    }

    // Writes the file on the first request for a line count and returns the stored path
    // afterwards. The reference stays valid as more sizes are added, since map nodes do not move,
    // and the stream is closed on return, before the caller loads the file.
    const std::string& path(long lines) {
        auto found = paths_.find(lines);
        if (found != paths_.end()) {
            return found->second;
        }
        const std::string path = folder_ + "/cookies-" + std::to_string(lines) + ".txt";
        std::ofstream file(path, std::ios::binary);
        file << "# Netscape HTTP Cookie File\n";
        for (long i = 0; i < lines; ++i) {
            file << "www.site" << i % 10000 << ".example\tFALSE\t/\tTRUE\t9999999999\tcookie" << i
                 << "\tvalue-" << i << '\n';
        }
        return paths_.emplace(lines, path).first->second;
    }

private:
    std::string folder_;
    std::map<long, std::string> paths_;
};

CookieFiles& cookieFiles() {
    static CookieFiles files;
    return files;
}

void BM_CookieFileLoad(benchmark::State& state) {
    // Fetched before the loop, so writing the file is not timed.
    const std::string& path = cookieFiles().path(state.range(0));
    for (auto _ : state) {
        Velgar::Networking::BrowserCookieJar jar;
        const Velgar::Networking::CookieFileResult loaded = jar.load(path);
        // For 100,000 lines this expects 3,000 kept and 97,000 dropped. The jar is new in each
        // iteration, so no cookies carry over from the previous load.
        if (!loaded.ok || loaded.cookieCount != 3000 ||
            loaded.cookieCount + loaded.droppedCookies != static_cast<std::size_t>(state.range(0))) {
            state.SkipWithError("the load did not keep the jar's limit");
            break;
        }
        benchmark::DoNotOptimize(loaded);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_CookieFileLoad)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(1.0)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    OrbBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (reporter.has("BM_CookieFileLoad/100000") && reporter.has("BM_CookieFileLoad/1000000")) {
        const double small = reporter.medianNs("BM_CookieFileLoad/100000");
        const double large = reporter.medianNs("BM_CookieFileLoad/1000000");
        OrbBench::printResult("cookies.txt load, 100,000 lines", OrbBench::format("%.0f ms", small / 1e6),
                              "", false);
        OrbBench::printResult("cookies.txt load, 1,000,000 lines",
                              OrbBench::format("%.0f ms", large / 1e6), "", false);
        // Medians of 200 ms and 2,400 ms would be 2,000 ns and 2,400 ns per line, a ratio of 1.2,
        // which passes; a load quadratic in the line count would come out near 10.
        const double perLine = (large / 1000000.0) / (small / 100000.0);
        OrbBench::printResult("cookies.txt load time per line, 1,000,000 vs 100,000 lines",
                              OrbBench::formatRatio(perLine), "<= 1.50x", perLine <= 1.5);
    }
    if (!reporter.has("BM_CookieJarLookup") || !reporter.has("BM_FullWalkLookup")) {
        return 1;  // a lookup failed, or a filter left one side out
    }
    const double jar = reporter.medianNs("BM_CookieJarLookup");
    const double walk = reporter.medianNs("BM_FullWalkLookup");
    // Above 1 means the jar is faster: 60,000 ns for the walk against 2,000 ns for the jar gives
    // 30, which meets the target of 20.
    const double speedUp = walk / jar;
    OrbBench::printResult(
        "Cookie lookup, cookiesForUrl vs full walk (3,000 cookies, 1,000 hosts)",
        OrbBench::formatRatio(speedUp) + OrbBench::format(" (%.0f ns/lookup)", jar), ">= 20.00x",
        speedUp >= 20.0);
    return 0;
}
