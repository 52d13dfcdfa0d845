// Url parsing: the library's RE2-backed Url against the same patterns in
// std::regex, over URLs of the kinds a desktop client meets, and one 1 MiB URL
// through both. The Google Benchmark table shows each parser on its own; the
// RESULT line comes from a paired run that alternates the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <Networking/Url/Url.h>

#include "Support/Results.h"
#include <Support/StdRegexUrl.h>

namespace {

using Velgar::Networking::Url;

const std::vector<std::string>& realisticUrls() {
    static const std::vector<std::string> urls = {
        "https://example.com/",
        "https://www.example.com/index.html",
        "http://127.0.0.1:8080/api/v1/status",
        "https://api.example.com/v2/users/12345/profile?fields=name,email&format=json",
        "https://cdn.example.net/assets/img/logo@2x.png",
        "https://downloads.example.org/releases/2024/app-setup-3.14.2.exe",
        "https://update.example.com/check?version=3.14.2&channel=stable&os=win32&arch=x86",
        "http://user:secret@intranet.example.local:8443/share/docs/report.pdf",
        "https://auth.example.com/oauth2/authorize?response_type=code&client_id=abc123&"
        "redirect_uri=app:callback&scope=openid&state=xyz",
        "https://docs.example.com/guide/getting-started#installation",
        "https://search.example.com/search?q=http+client+library&page=2&lang=en",
        "http://localhost:3000/",
        "https://shop.example.com/cart;jsessionid=0A1B2C3D?item=42&qty=1",
        "https://files.example.com/a/b/c/d/e/f/g/h/deep/path/file.tar.gz",
        "https://telemetry.example.com/collect?v=1&tid=UA-000000-1&cid=555&t=event&ec=app&"
        "ea=start",
        "http://192.168.1.20:9100/metrics",
        "https://example.com/path%20with%20escapes/%E2%82%AC?x=%41%42#frag",
        "https://mirror.example.edu:21000/debian/pool/main/c/curl/",
        "https://maps.example.com/place?lat=52.5200&lon=13.4050&zoom=12#map",
        "https://example.com/p?b=2&a=1&b=3",
        // Some that fail, as a client also meets them.
        "ftp+ssl://example.com/",
        "https://[::1]:8080/",
        "not a url at all",
        "https://example.com/path?flag",
    };
    return urls;
}

void BM_UrlLibrary(benchmark::State& state) {
    const auto& urls = realisticUrls();
    for (auto _ : state) {
        for (const std::string& text : urls) {
            Url url(text);
            benchmark::DoNotOptimize(url);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}

void BM_UrlStdRegex(benchmark::State& state) {
    const auto& urls = realisticUrls();
    for (auto _ : state) {
        for (const std::string& text : urls) {
            Velgar::Testing::ParsedUrl parsed = Velgar::Testing::parseWithStdRegex(text);
            benchmark::DoNotOptimize(parsed);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}

BENCHMARK(BM_UrlLibrary);
BENCHMARK(BM_UrlStdRegex);

// The two parsers must agree on the set, or the race is between different work.
bool parsersAgree() {
    for (const std::string& text : realisticUrls()) {
        const Url url(text);
        const Velgar::Testing::ParsedUrl reference = Velgar::Testing::parseWithStdRegex(text);
        if (url.isValid() != reference.matched || url.protocol() != reference.protocol ||
            url.host() != reference.host || url.port() != reference.port ||
            url.path() != reference.path || url.anchor() != reference.anchor ||
            url.userInfo().user != reference.user ||
            url.userInfo().password != reference.password ||
            url.parameters() != reference.parameters) {
            std::fprintf(stderr, "parsers disagree on %s\n", text.c_str());
            return false;
        }
    }
    return true;
}

// The figure that counts: the two parsers alternate in short blocks, so
// whatever else the machine does meanwhile falls on both alike. Each block
// gives a ratio; the median block is reported.
double pairedSpeedUp(double* libraryNsPerUrl) {
    using Clock = std::chrono::steady_clock;
    const auto& urls = realisticUrls();
    constexpr int blocks = 31;
    constexpr int passesPerBlock = 100;
    std::vector<double> ratios;
    double libraryNs = 0;
    for (int block = 0; block < blocks; ++block) {
        double times[2] = {0, 0};  // library, reference
        for (int side = 0; side < 2; ++side) {
            const bool libraryTurn = (side == 0) == (block % 2 == 0);
            const auto start = Clock::now();
            for (int pass = 0; pass < passesPerBlock; ++pass) {
                for (const std::string& text : urls) {
                    if (libraryTurn) {
                        Url url(text);
                        benchmark::DoNotOptimize(url);
                    } else {
                        Velgar::Testing::ParsedUrl parsed = Velgar::Testing::parseWithStdRegex(text);
                        benchmark::DoNotOptimize(parsed);
                    }
                }
            }
            times[libraryTurn ? 0 : 1] =
                std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        }
        ratios.push_back(times[1] / times[0]);
        libraryNs += times[0];
    }
    std::sort(ratios.begin(), ratios.end());
    *libraryNsPerUrl = libraryNs / (static_cast<double>(blocks) * passesPerBlock * urls.size());
    return ratios[ratios.size() / 2];
}

std::string hugeUrl() {
    std::string text = "https://example.com";
    while (text.size() < (1u << 20)) {
        text += "/segment";
    }
    text += "?q=1";
    return text;
}

// The reference engine runs in a child process: it is expected to die.
std::string referenceOnHugeUrl(const std::string& text) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(120);
        const auto start = std::chrono::steady_clock::now();
        const bool matched = Velgar::Testing::parseWithStdRegex(text).matched;
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        std::printf("  std::regex finished: matched=%d in %.1f ms\n", matched ? 1 : 0, ms);
        std::fflush(stdout);
        _exit(matched ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        return std::string("crashed (") + strsignal(WTERMSIG(status)) + ")";
    }
    return WEXITSTATUS(status) == 0 ? "parsed" : "no match";
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!parsersAgree()) {
        return 1;
    }
    OrbBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    double perUrl = 0;
    const double speedUp = pairedSpeedUp(&perUrl);
    OrbBench::printResult("Url parse, RE2 Url vs std::regex (speed-up, paired)",
                          OrbBench::formatRatio(speedUp) + OrbBench::format(" (%.0f ns/URL)", perUrl),
                          ">= 2.00x", speedUp >= 2.0);

    const std::string huge = hugeUrl();
    const auto start = std::chrono::steady_clock::now();
    const Url url(huge);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    OrbBench::printResult("1 MiB URL, library",
                          std::string(url.isValid() ? "parsed" : "NOT parsed") +
                              OrbBench::format(" in %.1f ms", ms),
                          "", true);
    OrbBench::printResult("1 MiB URL, std::regex", referenceOnHugeUrl(huge), "", true);
    return 0;
}
