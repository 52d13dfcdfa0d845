// Requests: GETs through the library's transfer client against the same loops
// written on libcurl directly, over HTTP and HTTPS, with fresh connections
// (the default client, against a fresh easy handle per request) and with
// reused ones (a client with ClientSettings::reuseConnections, against one
// easy handle kept for every request); eight threads with and without reuse;
// and a request with three cookies against one without (beside the same on
// raw libcurl). First the harness is checked: one raw loop against itself.
//
// scripts/bench.sh starts nginx on loopback and sets:
//   ORB_BENCH_BASE_URL     http://127.0.0.1:<port> for the Google Benchmark table;
//   ORB_BENCH_HTTP_PORTS   comma-separated plain ports, ORB_BENCH_HTTPS_PORTS
//                          TLS ports (HTTP/2 offered), one per contender, so
//                          one contender's closed connections (TIME_WAIT)
//                          never slow another's;
//   ORB_BENCH_CA_BUNDLE    the system's CA bundle with nginx's certificate
//                          added: what both sides of an HTTPS figure trust.
// Every port serves /1k.bin, /64k.bin and /1m.bin. The RESULT lines come from
// paired runs (Support/Paired.h).
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <Networking/Adapters/Adapters.h>
#include <Networking/CookieJar/BrowserCookieJar.h>
#include <Networking/Http/ClientSettings.h>
#include <Networking/Http/HttpClient.h>

#include "Support/Counters.h"
#include "Support/Paired.h"
#include "Support/RawEasy.h"
#include "Support/Results.h"

namespace {

using namespace Velgar::Networking;

std::string baseUrl;
std::vector<int> httpPorts;
std::vector<int> httpsPorts;
std::string caBundle;

struct File {
    const char* path;
    std::size_t size;
    const char* label;
};
constexpr File file1k{"/1k.bin", 1024, "1 KiB"};
constexpr File file64k{"/64k.bin", 64 * 1024, "64 KiB"};
constexpr File file1m{"/1m.bin", 1024 * 1024, "1 MiB"};

std::string httpUrl(std::size_t contender, const File& file) {
    return "http://127.0.0.1:" + std::to_string(httpPorts.at(contender)) + file.path;
}

std::string httpsUrl(std::size_t contender, const File& file) {
    return "https://127.0.0.1:" + std::to_string(httpsPorts.at(contender)) + file.path;
}

// Header names compared as HTTP compares them: ASCII letters without case.
struct NameLess {
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return lower(x) < lower(y); });
    }
};
using FieldsByName = std::map<std::string, std::string, NameLess>;

// What a libcurl user does who wants the response's fields by name, as the
// library gives them: each head line parsed into a map, repeated names
// joined, the map emptied when a new status line starts another response.
size_t parseField(char* data, size_t size, size_t count, void* target) {
    const std::size_t length = size * count;
    auto& fields = *static_cast<FieldsByName*>(target);
    std::string_view line(data, length);
    if (line.substr(0, 5) == "HTTP/") {
        fields.clear();
        return length;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return length;  // the blank line that ends the head
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' ||
                              value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    const auto [entry, added] = fields.try_emplace(std::string(line.substr(0, colon)), value);
    if (!added) {
        entry->second.append(", ").append(value);
    }
    return length;
}

// How a raw handle keeps the response head: its lines appended to one string
// (the figures measured before), or its fields parsed by name.
enum class Head { Appended, ByName };

// One raw libcurl handle, set up as the library's transfer client sets up
// each of its handles (Support/RawEasy.h).
class RawHandle {
public:
    RawHandle(const std::string& url, const std::string& caFile, Head head = Head::Appended)
        : handle_(curl_easy_init()) {
        OrbBench::setUpLikeTheClient(handle_, url, caFile, body_, headers_);
        if (head == Head::ByName) {
            curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, parseField);
            curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &fields_);
        }
    }
    ~RawHandle() { curl_easy_cleanup(handle_); }
    // A Cookie field sent as it stands.
    void sendCookies(const char* field) { curl_easy_setopt(handle_, CURLOPT_COOKIE, field); }
    RawHandle(const RawHandle&) = delete;
    RawHandle& operator=(const RawHandle&) = delete;

    bool perform(std::size_t expectedSize) {
        body_.text.clear();
        body_.text.shrink_to_fit();
        headers_.clear();
        fields_.clear();
        const CURLcode code = curl_easy_perform(handle_);
        long status = 0;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        benchmark::DoNotOptimize(body_.text);
        benchmark::DoNotOptimize(fields_);
        return code == CURLE_OK && status == 200 && body_.text.size() == expectedSize;
    }

private:
    CURL* handle_;
    OrbBench::Body body_;
    std::string headers_;
    FieldsByName fields_;
};

// The work the default client's contract asks for: a fresh handle per request.
bool rawFreshRequest(const std::string& url, std::size_t expectedSize,
                     const std::string& caFile = "") {
    RawHandle handle(url, caFile);
    return handle.perform(expectedSize);
}

bool libraryRequest(IHttpClient& client, const Request& request, std::size_t expectedSize) {
    Response response = client.get(request, Options());
    benchmark::DoNotOptimize(response);
    return response.error.code == ErrorCode::Ok && response.statusCode == 200 &&
           response.text.size() == expectedSize;
}

Request requestFor(const std::string& url) {
    Request request;
    request.url = Url(url);
    return request;
}

void BM_RawLibcurl(benchmark::State& state) {
    const File& file = state.range(0) == 0 ? file1k : file1m;
    const std::string url = baseUrl + file.path;
    for (auto _ : state) {
        if (!rawFreshRequest(url, file.size)) {
            state.SkipWithError("raw libcurl request failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size));
}

void BM_Library(benchmark::State& state) {
    const File& file = state.range(0) == 0 ? file1k : file1m;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    const Request request = requestFor(baseUrl + file.path);
    for (auto _ : state) {
        if (!libraryRequest(*client, request, file.size)) {
            state.SkipWithError("library request failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size));
}

BENCHMARK(BM_RawLibcurl)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_Library)->Arg(0)->Arg(1)->UseRealTime();

constexpr int blocks = 11;
int status = 0;

void report(const std::string& what, const OrbBench::PairedResult& result, const char* target,
            bool met) {
    OrbBench::printResult(what, OrbBench::describe(result), target, result.ok && met);
    if (!result.ok) {
        status = 1;
    }
}

// Allocations per call, each side's average (the instructions come from the
// run under callgrind: see instructionsMode).
void allocationFigure(const std::string& what, const OrbBench::CountedResult& result) {
    OrbBench::printResult(what,
                          result.ok ? OrbBench::format("%.1f vs ", result.firstAllocations) +
                                          OrbBench::format("%.1f allocations per request",
                                                           result.secondAllocations)
                                    : std::string("a call failed"),
                          "", result.ok);
    if (!result.ok) {
        status = 1;
    }
}

// One raw contender against itself, on two ports, with fresh connections,
// where the server's own rhythms show most: a ratio away from 1.00x is a bias
// of the harness that every other figure would carry.
void harnessFigure(int pairs) {
    const std::string one = httpUrl(13, file1k);
    const std::string other = httpUrl(14, file1k);
    const auto result = OrbBench::pairedRun([&] { return rawFreshRequest(one, file1k.size); },
                                            [&] { return rawFreshRequest(other, file1k.size); },
                                            blocks, pairs);
    report("Harness check: HTTP 1 KiB raw fresh handle vs the same on another port", result,
           "0.97-1.03x", result.ratio >= 0.97 && result.ratio <= 1.03);
}

// Library (default client) vs a fresh raw handle per request.
void freshFigure(const File& file, int pairs) {
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    const Request request = requestFor(httpUrl(1, file));
    const std::string raw = httpUrl(2, file);
    const auto result = OrbBench::pairedRun(
        [&] { return libraryRequest(*client, request, file.size); },
        [&] { return rawFreshRequest(raw, file.size); }, blocks, pairs);
    const bool small = file.size == file1k.size;
    report(std::string("HTTP ") + file.label + " fresh connection, library vs raw fresh handle",
           result, small ? "<= 0.95x" : "<= 1.05x", result.ratio <= (small ? 0.95 : 1.05));
}

void httpsFreshFigure(int pairs) {
    ClientSettings settings;
    settings.tls.caFile = caBundle;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr, settings);
    const Request request = requestFor(httpsUrl(0, file1k));
    const std::string raw = httpsUrl(1, file1k);
    const auto result = OrbBench::pairedRun(
        [&] { return libraryRequest(*client, request, file1k.size); },
        [&] { return rawFreshRequest(raw, file1k.size, caBundle); }, blocks, pairs);
    report("HTTPS 1 KiB fresh connection, library vs raw fresh handle (same CA bundle)", result,
           "<= 0.15x", result.ratio <= 0.15);
}

// A reusing client vs one raw handle kept for every request.
void reuseFigure(bool https, const File& file, int pairs) {
    ClientSettings settings;
    settings.reuseConnections = true;
    settings.tls.caFile = https ? caBundle : "";
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr, settings);
    const Request request = requestFor(https ? httpsUrl(2, file) : httpUrl(3, file));
    RawHandle raw(https ? httpsUrl(3, file) : httpUrl(4, file), https ? caBundle : "");
    const bool small = !https && file.size == file1k.size;
    if (small) {
        // The library hands the caller the response's fields by name: the
        // raw loop that does the same parses them into a map. The loop that
        // only appends the head lines to a string, against which this figure
        // was first taken, is kept beside it.
        RawHandle byName(httpUrl(21, file), "", Head::ByName);
        const auto result = OrbBench::pairedRun(
            [&] { return libraryRequest(*client, request, file.size); },
            [&] { return byName.perform(file.size); }, blocks, pairs);
        report("HTTP 1 KiB reused connection, library vs raw reused handle parsing the fields by "
               "name",
               result, "<= 1.05x", result.ratio <= 1.05);
        const auto appended = OrbBench::pairedRun(
            [&] { return libraryRequest(*client, request, file.size); },
            [&] { return raw.perform(file.size); }, blocks, pairs);
        OrbBench::printResult(
            "HTTP 1 KiB reused connection, library vs raw reused handle appending the head lines "
            "(the earlier contender)",
            OrbBench::describe(appended), "", appended.ok);
        allocationFigure(
            "HTTP 1 KiB reused connection, allocations, library vs raw reused handle parsing the "
            "fields by name",
            OrbBench::countedRun([&] { return libraryRequest(*client, request, file.size); },
                                 [&] { return byName.perform(file.size); }, 2000));
        allocationFigure(
            "HTTP 1 KiB reused connection, allocations, library vs raw reused handle appending the "
            "head lines",
            OrbBench::countedRun([&] { return libraryRequest(*client, request, file.size); },
                                 [&] { return raw.perform(file.size); }, 2000));
        return;
    }
    const auto result = OrbBench::pairedRun(
        [&] { return libraryRequest(*client, request, file.size); },
        [&] { return raw.perform(file.size); }, blocks, pairs);
    const double target = https ? 1.20 : 1.15;
    report(std::string(https ? "HTTPS " : "HTTP ") + file.label +
               " reused connection, library vs raw reused handle",
           result, https ? "<= 1.20x" : "<= 1.15x", result.ratio <= target);
}

// Eight threads, each making `perThread` requests on one shared client.
bool eightThreads(IHttpClient& client, const Request& request, int perThread) {
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                if (!libraryRequest(client, request, file1k.size)) {
                    ok = false;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return ok;
}

// Connections on this machine that closed within the last minute and still
// hold their local port (state 06, TIME_WAIT, in /proc/net/tcp).
std::size_t timeWaitConnections() {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    std::size_t count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (fields >> slot >> local >> remote >> state && state == "06") {
            ++count;
        }
    }
    return count;
}

// The local ports connect() chooses from.
std::size_t localPortCount() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    long low = 0;
    long high = 0;
    if (!(range >> low >> high) || high < low) {
        return 28232;  // Linux's default range
    }
    return static_cast<std::size_t>(high - low + 1);
}

// Without reuse, every request leaves its local port in TIME_WAIT for a
// minute, so under sustained load most ports are held and connect() searches
// them for a free one: that is the throughput eight busy threads get. A run
// from an empty table would measure a burst instead, so `fresh` (`requests`
// a call) first closes as many connections as there are local ports.
template <typename Fresh>
std::size_t warmUp(Fresh fresh, std::size_t requests) {
    for (std::size_t closed = 0; closed < localPortCount(); closed += requests) {
        if (!fresh()) {
            break;
        }
    }
    return timeWaitConnections();
}

void threadsFigure() {
    ClientSettings reusing;
    reusing.reuseConnections = true;
    const std::unique_ptr<IHttpClient> withReuse = createHttpClient(HttpClientType::Cpr, reusing);
    const std::unique_ptr<IHttpClient> without = createHttpClient(HttpClientType::Cpr);
    const Request reuseRequest = requestFor(httpUrl(5, file1k));
    const Request freshRequest = requestFor(httpUrl(6, file1k));
    constexpr int perThread = 300;
    const auto fresh = [&] { return eightThreads(*without, freshRequest, perThread); };
    const std::size_t held = warmUp(fresh, 8 * perThread);
    const auto result = OrbBench::pairedRun(
        fresh, [&] { return eightThreads(*withReuse, reuseRequest, perThread); }, 7, 2);
    // Throughput is requests over time, so the figure is the ratio of the
    // whole run's times (without reuse over with it), not the median block:
    // the stalls of fresh connections under load are part of what it measures.
    const double gained = result.firstUs / result.secondUs;
    const double requests = 8.0 * perThread;
    const std::string rates = OrbBench::format(" (%.0f", requests / (result.secondUs * 1e-6)) +
                              OrbBench::format(" vs %.0f requests/s",
                                               requests / (result.firstUs * 1e-6));
    OrbBench::printResult("Eight threads 1 KiB, sustained throughput with reuse vs without",
                          result.ok ? OrbBench::formatRatio(gained) + rates +
                                          OrbBench::format("; blocks %.2f", result.lowest) +
                                          OrbBench::format("-%.2fx", result.highest) +
                                          OrbBench::format("; %.0f ports in TIME_WAIT at the start)",
                                                           static_cast<double>(held))
                                    : "a call failed",
                          ">= 3.00x", result.ok && gained >= 3.0);
    if (!result.ok) {
        status = 1;
    }
}

// The same on raw libcurl (a handle kept per thread against a fresh one per
// request), on other ports: what the machine allows at the moment.
bool rawEightThreads(const std::string& url, bool reuse, int perThread) {
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            std::unique_ptr<RawHandle> kept;
            for (int i = 0; i < perThread; ++i) {
                if (!kept || !reuse) {
                    kept = std::make_unique<RawHandle>(url, "");
                }
                if (!kept->perform(file1k.size)) {
                    ok = false;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return ok;
}

void rawThreadsFigure() {
    const std::string reuseUrl = httpUrl(9, file1k);
    const std::string freshUrl = httpUrl(10, file1k);
    constexpr int perThread = 300;
    const auto fresh = [&] { return rawEightThreads(freshUrl, false, perThread); };
    const std::size_t held = warmUp(fresh, 8 * perThread);
    const auto result = OrbBench::pairedRun(
        fresh, [&] { return rawEightThreads(reuseUrl, true, perThread); }, 7, 2);
    const double requests = 8.0 * perThread;
    OrbBench::printResult(
        "Eight threads 1 KiB on raw libcurl, sustained, kept handles vs fresh ones (the machine's "
        "ceiling)",
        result.ok ? OrbBench::formatRatio(result.firstUs / result.secondUs) +
                        OrbBench::format(" (%.0f", requests / (result.secondUs * 1e-6)) +
                        OrbBench::format(" vs %.0f requests/s", requests / (result.firstUs * 1e-6)) +
                        OrbBench::format("; blocks %.2f", result.lowest) +
                        OrbBench::format("-%.2fx", result.highest) +
                        OrbBench::format("; %.0f ports in TIME_WAIT at the start)",
                                         static_cast<double>(held))
                  : "a call failed",
        "", true);
}

// Fifty cookies in a BrowserCookieJar, the cookie adapter with that jar over
// `client`, and raw handles on other ports sending the same Cookie field (one
// parsing the response's fields by name, one appending the head lines).
struct FiftyCookies {
    explicit FiftyCookies(const std::shared_ptr<IHttpClient>& client)
        : url(httpUrl(19, file1k)),
          jar(std::make_shared<BrowserCookieJar>()),
          request(requestFor(url)),
          raw(httpUrl(20, file1k), ""),
          rawByName(httpUrl(22, file1k), "", Head::ByName) {
        for (int i = 0; i < 50; ++i) {
            jar->insertCookie(Cookie("cookie" + std::to_string(i),
                                     "value-" + std::to_string(i * 7919), Url(url)));
        }
        adapter = addCookieJarAdapter(Velgar::NotNull<std::shared_ptr<IHttpClient>>(client), jar);
        field = jar->cookieHeaderForUrl(Url(url)).value_or("");
        raw.sendCookies(field.c_str());
        rawByName.sendCookies(field.c_str());
    }
    bool library() { return libraryRequest(*adapter, request, file1k.size); }
    bool rawRequest() { return raw.perform(file1k.size); }
    bool rawByNameRequest() { return rawByName.perform(file1k.size); }

    std::string url;
    std::shared_ptr<BrowserCookieJar> jar;
    Request request;
    std::unique_ptr<IHttpClient> adapter;
    std::string field;
    RawHandle raw;
    RawHandle rawByName;
};

// The library with reuse against eight raw handles kept one per thread: what
// the library costs under load, beside the machine's ceiling above.
void libraryVsRawThreadsFigure() {
    ClientSettings reusing;
    reusing.reuseConnections = true;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr, reusing);
    const Request request = requestFor(httpUrl(17, file1k));
    const std::string raw = httpUrl(18, file1k);
    constexpr int perThread = 300;
    const auto result = OrbBench::pairedRun(
        [&] { return eightThreads(*client, request, perThread); },
        [&] { return rawEightThreads(raw, true, perThread); }, 7, 2);
    const double requests = 8.0 * perThread;
    OrbBench::printResult(
        "Eight threads 1 KiB, sustained throughput, library with reuse vs eight raw kept handles",
        result.ok ? OrbBench::formatRatio(result.secondUs / result.firstUs) +
                        OrbBench::format(" (%.0f", requests / (result.firstUs * 1e-6)) +
                        OrbBench::format(" vs %.0f requests/s", requests / (result.secondUs * 1e-6)) +
                        OrbBench::format("; blocks %.2f", 1.0 / result.highest) +
                        OrbBench::format("-%.2fx)", 1.0 / result.lowest)
                  : "a call failed",
        "", result.ok);
    if (!result.ok) {
        status = 1;
    }
}

// Cookies on reused connections, where the field's own cost is not lost in
// the connection's.
void cookiesFigure(int pairs) {
    ClientSettings reusing;
    reusing.reuseConnections = true;
    const std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr, reusing);
    Request withCookies = requestFor(httpUrl(7, file1k));
    withCookies.cookies = {{"session", "0123456789abcdef"}, {"theme", "dark"}, {"lang", "en-GB"}};
    const Request without = requestFor(httpUrl(8, file1k));
    const auto result = OrbBench::pairedRun(
        [&] { return libraryRequest(*client, withCookies, file1k.size); },
        [&] { return libraryRequest(*client, without, file1k.size); }, blocks, pairs);
    report("HTTP 1 KiB reused connection, a request with 3 cookies vs one without", result,
           "<= 1.02x", result.ratio <= 1.02);

    // What the same field costs libcurl and the server alone: the floor of
    // the figure above.
    RawHandle withField(httpUrl(15, file1k), "");
    withField.sendCookies("lang=en-GB; session=0123456789abcdef; theme=dark");
    RawHandle withoutField(httpUrl(16, file1k), "");
    const auto raw = OrbBench::pairedRun([&] { return withField.perform(file1k.size); },
                                         [&] { return withoutField.perform(file1k.size); },
                                         blocks, pairs);
    OrbBench::printResult(
        "HTTP 1 KiB reused connection on raw libcurl, the same 3 cookies vs none (the floor)",
        OrbBench::describe(raw), "", raw.ok);
    if (!raw.ok) {
        status = 1;
    }

    // Fifty cookies from a BrowserCookieJar, against raw libcurl sending the
    // same Cookie field (parsing the fields by name, and as first measured,
    // appending the head lines).
    FiftyCookies fifty(client);
    const auto timedAgainst = [&](const std::function<bool()>& rawRequest, const char* how) {
        const auto timed = OrbBench::pairedRun([&] { return fifty.library(); }, rawRequest,
                                               blocks, pairs);
        OrbBench::printResult(
            std::string("HTTP 1 KiB reused connection, 50 BrowserCookieJar cookies, library vs "
                        "raw with the same field ") +
                how + " (time)",
            OrbBench::describe(timed), "", timed.ok);
    };
    timedAgainst([&] { return fifty.rawByNameRequest(); }, "parsing the fields by name");
    timedAgainst([&] { return fifty.rawRequest(); }, "appending the head lines");
    allocationFigure(
        "HTTP 1 KiB reused connection, 50 BrowserCookieJar cookies, allocations, library vs raw "
        "with the same field parsing the fields by name",
        OrbBench::countedRun([&] { return fifty.library(); },
                             [&] { return fifty.rawByNameRequest(); }, 2000));
}

constexpr int instructionCalls = 200;

// Run under callgrind (scripts/bench.sh): the batches whose instructions
// instructionReport() compares. Contenders on ports of their own, as above.
int instructionsMode() {
    ClientSettings reusing;
    reusing.reuseConnections = true;
    const std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr, reusing);
    const Request request = requestFor(httpUrl(3, file1k));
    RawHandle raw(httpUrl(4, file1k), "");
    RawHandle byName(httpUrl(21, file1k), "", Head::ByName);
    FiftyCookies fifty(client);
    bool ok = OrbBench::instructionBatch(
        "library-1k", [&] { return libraryRequest(*client, request, file1k.size); },
        instructionCalls);
    ok = OrbBench::instructionBatch("raw-1k", [&] { return raw.perform(file1k.size); },
                                    instructionCalls) &&
         ok;
    ok = OrbBench::instructionBatch("raw-1k-by-name", [&] { return byName.perform(file1k.size); },
                                    instructionCalls) &&
         ok;
    ok = OrbBench::instructionBatch(
             "library-cookies", [&] { return fifty.library(); }, instructionCalls) &&
         ok;
    ok = OrbBench::instructionBatch("raw-cookies", [&] { return fifty.rawRequest(); },
                                    instructionCalls) &&
         ok;
    ok = OrbBench::instructionBatch("raw-cookies-by-name",
                                    [&] { return fifty.rawByNameRequest(); }, instructionCalls) &&
         ok;
    return ok ? 0 : 1;
}

int instructionReport(const std::string& directory) {
    std::map<std::string, double> perCall;
    for (const auto& [name, count] : OrbBench::readInstructionBatches(directory, instructionCalls)) {
        perCall[name] = count;
    }
    // A target of 0: a figure reported beside the one with the target.
    const auto figure = [&](const std::string& what, const char* library, const char* raw,
                            double target) {
        const auto mine = perCall.find(library);
        const auto theirs = perCall.find(raw);
        const std::string targetText = target > 0 ? OrbBench::format("<= %.2fx", target) : "";
        if (mine == perCall.end() || theirs == perCall.end()) {
            OrbBench::printResult(what, "no callgrind counts", targetText, false);
            status = 1;
            return;
        }
        const double ratio = mine->second / theirs->second;
        OrbBench::printResult(what,
                              OrbBench::formatRatio(ratio) +
                                  OrbBench::format(" (%.0f vs ", mine->second) +
                                  OrbBench::format("%.0f instructions per request)", theirs->second),
                              targetText, target <= 0 || ratio <= target);
    };
    figure("HTTP 1 KiB reused connection, instructions (callgrind), library vs raw reused handle "
           "parsing the fields by name",
           "library-1k", "raw-1k-by-name", 1.05);
    figure("HTTP 1 KiB reused connection, instructions (callgrind), library vs raw reused handle "
           "appending the head lines (the earlier contender)",
           "library-1k", "raw-1k", 0);
    figure("HTTP 1 KiB reused connection, 50 BrowserCookieJar cookies, instructions (callgrind), "
           "library vs raw with the same field parsing the fields by name",
           "library-cookies", "raw-cookies-by-name", 1.10);
    figure("HTTP 1 KiB reused connection, 50 BrowserCookieJar cookies, instructions (callgrind), "
           "library vs raw with the same field appending the head lines (the earlier contender)",
           "library-cookies", "raw-cookies", 0);
    return status;
}

std::vector<int> ports(const char* variable) {
    std::vector<int> found;
    const char* text = std::getenv(variable);
    std::stringstream list(text != nullptr ? text : "");
    std::string item;
    while (std::getline(list, item, ',')) {
        found.push_back(std::atoi(item.c_str()));
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "instruction-report") {
        return instructionReport(argv[2]);
    }
    const char* base = std::getenv("ORB_BENCH_BASE_URL");
    const char* bundle = std::getenv("ORB_BENCH_CA_BUNDLE");
    httpPorts = ports("ORB_BENCH_HTTP_PORTS");
    httpsPorts = ports("ORB_BENCH_HTTPS_PORTS");
    if (base == nullptr || *base == '\0' || bundle == nullptr || httpPorts.size() < 23 ||
        httpsPorts.size() < 4) {
        std::fprintf(stderr,
                     "ORB_BENCH_BASE_URL, ORB_BENCH_CA_BUNDLE, ORB_BENCH_HTTP_PORTS (23) and "
                     "ORB_BENCH_HTTPS_PORTS (4) must be set (see scripts/bench.sh)\n");
        return 2;
    }
    baseUrl = base;
    caBundle = bundle;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (argc == 2 && std::string(argv[1]) == "instructions") {
        const int result = instructionsMode();
        curl_global_cleanup();
        return result;
    }
    benchmark::Initialize(&argc, argv);
    OrbBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Blocks of a few tenths of a second each.
    harnessFigure(300);
    freshFigure(file1k, 300);
    freshFigure(file1m, 40);
    httpsFreshFigure(8);
    reuseFigure(false, file1k, 1000);
    reuseFigure(false, file64k, 400);
    reuseFigure(false, file1m, 60);
    reuseFigure(true, file1k, 1000);
    threadsFigure();
    rawThreadsFigure();
    libraryVsRawThreadsFigure();
    cookiesFigure(300);
    curl_global_cleanup();
    return status;
}
