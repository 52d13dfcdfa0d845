// Url parsing and editing. Parsing races the library against the same patterns
// in std::regex and against Boost.URL's parse-and-extract over URLs of the
// kinds a desktop client meets, and measures the throughput on a 1 MiB path and
// 1 MiB queries; toString, copy and addParameter are timed on their own. The
// Google Benchmark table shows each on its own; the RESULT lines come from
// paired runs that alternate the contenders in short blocks.
#include <benchmark/benchmark.h>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <Networking/Url/Url.h>

#include <Support/StdRegexUrl.h>

#include "Support/Results.h"

namespace {

using Velgar::Networking::Url;
using Velgar::Testing::ParsedUrl;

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

template <typename Text>
std::string text(const Text& view) {
    return std::string(view.data(), view.size());
}

// Boost.URL parses RFC 3986, a different language from the library's: this is
// the same work (a match, then every component and the first-wins parameter
// map as strings, nothing decoded), not the same answers.
ParsedUrl parseWithBoost(const std::string& input) {
    ParsedUrl parsed;
    const auto result = boost::urls::parse_uri(input);
    if (!result) {
        return parsed;
    }
    const boost::urls::url_view& url = *result;
    parsed.matched = true;
    parsed.protocol = text(url.scheme());
    parsed.user = text(url.encoded_user());
    parsed.password = text(url.encoded_password());
    parsed.host = text(url.encoded_host());
    parsed.port = text(url.port());
    parsed.path = text(url.encoded_path());
    parsed.anchor = text(url.encoded_fragment());
    for (const auto& param : url.encoded_params()) {
        parsed.parameters.emplace(text(param.key),
                                  param.has_value ? text(param.value) : std::string());
    }
    return parsed;
}

void parseLibrary(const std::string& input) {
    Url url(input);
    benchmark::DoNotOptimize(url);
}

void parseStdRegex(const std::string& input) {
    ParsedUrl parsed = Velgar::Testing::parseWithStdRegex(input);
    benchmark::DoNotOptimize(parsed);
}

void parseBoost(const std::string& input) {
    ParsedUrl parsed = parseWithBoost(input);
    benchmark::DoNotOptimize(parsed);
}

template <void (*parse)(const std::string&)>
void BM_Parse(benchmark::State& state) {
    const auto& urls = realisticUrls();
    for (auto _ : state) {
        for (const std::string& input : urls) {
            parse(input);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}

BENCHMARK(BM_Parse<parseLibrary>)->Name("BM_UrlLibrary");
BENCHMARK(BM_Parse<parseStdRegex>)->Name("BM_UrlStdRegex");
BENCHMARK(BM_Parse<parseBoost>)->Name("BM_UrlBoost");

std::vector<Url> parsedUrls() {
    std::vector<Url> urls;
    for (const std::string& input : realisticUrls()) {
        const Url url(input);
        if (url.isValid()) {
            urls.push_back(url);
        }
    }
    return urls;
}

void BM_UrlToString(benchmark::State& state) {
    const std::vector<Url> urls = parsedUrls();
    for (auto _ : state) {
        for (const Url& url : urls) {
            benchmark::DoNotOptimize(url.toString());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}

void BM_UrlCopy(benchmark::State& state) {
    const std::vector<Url> urls = parsedUrls();
    for (auto _ : state) {
        for (const Url& url : urls) {
            Url copy(url);
            benchmark::DoNotOptimize(copy);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}

// Four parameters added to a fresh copy of a parsed Url: two new names, two
// overwritten.
void BM_UrlAddParameter(benchmark::State& state) {
    const Url base(std::string("https://update.example.com/check?version=3.14.2&channel=stable"));
    const std::string names[] = {"os", "version", "arch", "channel"};
    const std::string value = "value-of-some-length";
    for (auto _ : state) {
        Url url(base);
        for (const std::string& name : names) {
            url.addParameter(name, value);
        }
        benchmark::DoNotOptimize(url);
    }
    state.SetItemsProcessed(state.iterations() * 4);
}

BENCHMARK(BM_UrlToString);
BENCHMARK(BM_UrlCopy);
BENCHMARK(BM_UrlAddParameter);

constexpr std::size_t mebibyte = 1u << 20;

std::string hugePath() {
    std::string input = "https://example.com";
    while (input.size() < mebibyte) {
        input += "/segment";
    }
    return input + "?q=1";
}

// Parameters of 1 KiB each, as in a query that carries data.
std::string hugeQuery() {
    std::string input = "https://example.com/submit";
    for (int i = 0; input.size() < mebibyte; ++i) {
        input += (i == 0 ? "?" : "&") + std::string("field") + std::to_string(i) + "=" +
                 std::string(1000, 'v');
    }
    return input;
}

// Some 100 000 short parameters: here the parameter map's inserts dominate.
std::string hugeQueryOfShortParameters() {
    std::string input = "https://example.com/submit";
    for (int i = 0; input.size() < mebibyte; ++i) {
        input += (i == 0 ? "?" : "&") + std::string("k") + std::to_string(i) + "=v";
    }
    return input;
}

void BM_UrlHuge(benchmark::State& state, const std::string& input) {
    for (auto _ : state) {
        parseLibrary(input);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

BENCHMARK_CAPTURE(BM_UrlHuge, path, hugePath())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UrlHuge, query, hugeQuery())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UrlHuge, shortParameters, hugeQueryOfShortParameters())
    ->Unit(benchmark::kMillisecond);

// The library and std::regex must agree on the set, or the race is between
// different work.
bool parsersAgree() {
    for (const std::string& input : realisticUrls()) {
        const ParsedUrl reference = Velgar::Testing::parseWithStdRegex(input);
        if (Velgar::Testing::parsedBy(Url(input)) != reference) {
            std::fprintf(stderr, "parsers disagree on %s\n", input.c_str());
            return false;
        }
    }
    return true;
}

struct Spread {
    double median;
    double lowQuartile;
    double highQuartile;
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return {values[n / 2], values[n / 4], values[(3 * n) / 4]};
}

std::string formatSpread(const Spread& spread, const char* pattern) {
    return OrbBench::format(pattern, spread.median) + " (quartiles " +
           OrbBench::format(pattern, spread.lowQuartile) + " to " +
           OrbBench::format(pattern, spread.highQuartile) + ")";
}

// The library and another parser alternate in short blocks over the whole set,
// so whatever else the machine does meanwhile falls on both alike; each block
// gives the other's time over the library's.
Spread pairedSpeedUp(void (*other)(const std::string&), int passesPerBlock,
                     double* libraryNsPerUrl) {
    using Clock = std::chrono::steady_clock;
    const auto& urls = realisticUrls();
    constexpr int blocks = 31;
    std::vector<double> ratios;
    double libraryNs = 0;
    for (int block = 0; block < blocks; ++block) {
        double times[2] = {0, 0};  // library, other
        for (int side = 0; side < 2; ++side) {
            const bool libraryTurn = (side == 0) == (block % 2 == 0);
            void (*parse)(const std::string&) = libraryTurn ? parseLibrary : other;
            const auto start = Clock::now();
            for (int pass = 0; pass < passesPerBlock; ++pass) {
                for (const std::string& input : urls) {
                    parse(input);
                }
            }
            times[libraryTurn ? 0 : 1] =
                std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        }
        ratios.push_back(times[1] / times[0]);
        libraryNs += times[0];
    }
    *libraryNsPerUrl = libraryNs / (static_cast<double>(blocks) * passesPerBlock * urls.size());
    return spreadOf(ratios);
}

// MB/s (10^6 bytes) of parsing one text, over repeated runs.
Spread throughput(const std::string& input) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> rates;
    for (int run = 0; run < 21; ++run) {
        const auto start = Clock::now();
        parseLibrary(input);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        rates.push_back(static_cast<double>(input.size()) / 1e6 / seconds);
    }
    return spreadOf(rates);
}

// The reference engine runs in a child process: it is expected to die.
std::string referenceOnHugeUrl(const std::string& input) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(120);
        const bool matched = Velgar::Testing::parseWithStdRegex(input).matched;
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
    const Spread overRegex = pairedSpeedUp(parseStdRegex, 20, &perUrl);
    OrbBench::printResult("Url parse, library vs std::regex (speed-up, paired)",
                          formatSpread(overRegex, "%.1fx") +
                              OrbBench::format(", %.0f ns/URL", perUrl),
                          ">= 10.00x", overRegex.median >= 10.0);
    const Spread overBoost = pairedSpeedUp(parseBoost, 400, &perUrl);
    OrbBench::printResult("Url parse, library vs Boost.URL parse and extract (speed-up, paired)",
                          formatSpread(overBoost, "%.2fx") +
                              OrbBench::format(", %.0f ns/URL", perUrl),
                          "> 1.00x", overBoost.median > 1.0);

    const Spread path = throughput(hugePath());
    OrbBench::printResult("1 MiB path, library", formatSpread(path, "%.0f MB/s"), ">= 300 MB/s",
                          path.median >= 300);
    const Spread query = throughput(hugeQuery());
    OrbBench::printResult("1 MiB query of 1 KiB parameters, library",
                          formatSpread(query, "%.0f MB/s"), ">= 300 MB/s", query.median >= 300);
    const Spread shortParameters = throughput(hugeQueryOfShortParameters());
    OrbBench::printResult("1 MiB query of 100k short parameters, library",
                          formatSpread(shortParameters, "%.0f MB/s"), "", true);

    const double setSize = static_cast<double>(parsedUrls().size());
    const struct {
        const char* benchmark;
        const char* label;
        double perIteration;
    } editing[] = {{"BM_UrlToString", "Url toString, per URL of the set", setSize},
                   {"BM_UrlCopy", "Url copy, per URL of the set", setSize},
                   {"BM_UrlAddParameter", "Url copy and 4 addParameter", 1}};
    for (const auto& figure : editing) {
        if (reporter.has(figure.benchmark)) {
            OrbBench::printResult(
                figure.label,
                OrbBench::format("%.0f ns", reporter.medianNs(figure.benchmark) / figure.perIteration),
                "", true);
        }
    }
    OrbBench::printResult("1 MiB path, std::regex", referenceOnHugeUrl(hugePath()), "", true);
    return 0;
}
