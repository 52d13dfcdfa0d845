// Requests: sequential GETs of a 1 KiB and a 1 MiB file through the library's
// transfer client, against the same loop written on libcurl directly with a
// fresh easy handle per request, which is the work the client's contract asks
// for (no connection is reused between requests).
//
// The server's base URL comes from ORB_BENCH_BASE_URL (scripts/bench.sh starts
// nginx on loopback and sets it); it must serve /1k.bin and /1m.bin. The
// Google Benchmark table shows each loop on its own; the RESULT lines come
// from a paired run that alternates the two.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <Networking/Http/HttpClient.h>

#include "Support/Results.h"

namespace {

using namespace Velgar::Networking;

std::string baseUrl;

struct File {
    const char* path;
    std::size_t size;
};
constexpr File files[] = {{"/1k.bin", 1024}, {"/1m.bin", 1024 * 1024}};

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The body side sizes its buffer from the announced length on the first
// chunk, as the library's transport does.
struct Body {
    CURL* handle = nullptr;
    std::string text;
};

size_t appendSizedBody(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<Body*>(target);
    if (body->text.empty()) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(body->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0) {
            body->text.reserve(static_cast<std::size_t>(announced));
        }
    }
    body->text.append(data, size * count);
    return size * count;
}

const std::string& userAgent() {
    static const std::string agent =
        std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version;
    return agent;
}

// What the library's transfer client sets on each handle, so both sides put
// the same request on the wire and do the same work: the client's User-Agent,
// body (sized from the announced length) and headers collected, redirects
// followed, decoded bodies, the cookie engine on, keep-alive probes, no
// signals.
bool rawRequest(const std::string& url, std::size_t expectedSize) {
    Body body;
    std::string headers;
    CURL* handle = curl_easy_init();
    body.handle = handle;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent().c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendSizedBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 50L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    benchmark::DoNotOptimize(body.text);
    return code == CURLE_OK && status == 200 && body.text.size() == expectedSize;
}

bool libraryRequest(IHttpClient& client, const Request& request, std::size_t expectedSize) {
    Response response = client.get(request, Options());
    benchmark::DoNotOptimize(response);
    return response.error.code == ErrorCode::Ok && response.statusCode == 200 &&
           response.text.size() == expectedSize;
}

void BM_RawLibcurl(benchmark::State& state) {
    const File& file = files[state.range(0)];
    const std::string url = baseUrl + file.path;
    for (auto _ : state) {
        if (!rawRequest(url, file.size)) {
            state.SkipWithError("raw libcurl request failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size));
}

void BM_Library(benchmark::State& state) {
    const File& file = files[state.range(0)];
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    Request request;
    request.url = Url(baseUrl + file.path);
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

// The figure that counts: the two loops alternate request by request, in
// blocks, so whatever else the machine does meanwhile falls on both alike.
// Each block gives a ratio of summed times; the median block is reported.
struct Paired {
    double ratio = 0;
    double libraryUs = 0;
    double rawUs = 0;
    bool ok = true;
};

Paired pairedRun(const File& file, int blocks, int pairsPerBlock) {
    using Clock = std::chrono::steady_clock;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    Request request;
    request.url = Url(baseUrl + file.path);
    const std::string url = baseUrl + file.path;
    std::vector<double> ratios;
    double library = 0;
    double raw = 0;
    Paired result;
    for (int block = 0; block < blocks && result.ok; ++block) {
        double blockLibrary = 0;
        double blockRaw = 0;
        for (int pair = 0; pair < pairsPerBlock && result.ok; ++pair) {
            for (int side = 0; side < 2; ++side) {
                const bool libraryTurn = (side == 0) == (pair % 2 == 0);
                const auto start = Clock::now();
                const bool ok = libraryTurn ? libraryRequest(*client, request, file.size)
                                            : rawRequest(url, file.size);
                const double us =
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                (libraryTurn ? blockLibrary : blockRaw) += us;
                result.ok = result.ok && ok;
            }
        }
        ratios.push_back(blockLibrary / blockRaw);
        library += blockLibrary;
        raw += blockRaw;
    }
    std::sort(ratios.begin(), ratios.end());
    result.ratio = ratios[ratios.size() / 2];
    result.libraryUs = library / (static_cast<double>(ratios.size()) * pairsPerBlock);
    result.rawUs = raw / (static_cast<double>(ratios.size()) * pairsPerBlock);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const char* base = std::getenv("ORB_BENCH_BASE_URL");
    if (base == nullptr || *base == '\0') {
        std::fprintf(stderr, "ORB_BENCH_BASE_URL is not set (see scripts/bench.sh)\n");
        return 2;
    }
    baseUrl = base;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    OrbBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Blocks of about a quarter second (1 KiB) and half a second (1 MiB).
    const int pairsPerBlock[] = {600, 80};
    const char* labels[] = {"1 KiB", "1 MiB"};
    int status = 0;
    for (int i = 0; i < 2; ++i) {
        const std::string what =
            std::string("Requests ") + labels[i] + ", library vs raw libcurl (paired)";
        const Paired paired = pairedRun(files[i], 11, pairsPerBlock[i]);
        if (!paired.ok) {
            OrbBench::printResult(what, "a request failed", "<= 1.05x", false);
            status = 1;
            continue;
        }
        OrbBench::printResult(what,
                              OrbBench::formatRatio(paired.ratio) +
                                  OrbBench::format(" (%.1f us", paired.libraryUs) +
                                  OrbBench::format(" vs %.1f us)", paired.rawUs),
                              "<= 1.05x", paired.ratio <= 1.05);
    }
    curl_global_cleanup();
    return status;
}
