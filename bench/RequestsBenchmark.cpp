// Requests: sequential GETs of a 1 KiB and a 1 MiB file through the library's
// transfer client, against the same loop written on libcurl directly with a
// fresh easy handle per request, which is the work the client's contract asks
// for (no connection is reused between requests).
//
// The server's base URL comes from ORB_BENCH_BASE_URL (scripts/bench.sh starts
// nginx on loopback and sets it); it must serve /1k.bin and /1m.bin.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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

// What the library's transfer client sets on each handle, so both sides do the
// same work: body and headers collected, redirects followed, decoded bodies,
// the cookie engine on, keep-alive probes, no signals.
void BM_RawLibcurl(benchmark::State& state) {
    const File& file = files[state.range(0)];
    const std::string url = baseUrl + file.path;
    for (auto _ : state) {
        std::string body;
        std::string headers;
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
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
        if (code != CURLE_OK || status != 200 || body.size() != file.size) {
            state.SkipWithError("raw libcurl request failed");
            break;
        }
        benchmark::DoNotOptimize(body);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size));
}

void BM_Library(benchmark::State& state) {
    const File& file = files[state.range(0)];
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    Request request;
    request.url = Url(baseUrl + file.path);
    const Options options;
    for (auto _ : state) {
        Response response = client->get(request, options);
        if (response.error.code != ErrorCode::Ok || response.statusCode != 200 ||
            response.text.size() != file.size) {
            state.SkipWithError(("library request failed: " + response.error.message).c_str());
            break;
        }
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size));
}

BENCHMARK(BM_RawLibcurl)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_Library)->Arg(0)->Arg(1)->UseRealTime();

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

    const char* labels[] = {"1 KiB", "1 MiB"};
    int status = 0;
    for (int i = 0; i < 2; ++i) {
        const std::string arg = "/" + std::to_string(i);
        if (!reporter.has("BM_Library" + arg) ||
            !reporter.has("BM_RawLibcurl" + arg)) {
            OrbBench::printResult(std::string("Requests ") + labels[i] + ", library vs raw libcurl",
                                  "no measurement (a request failed)", "<= 1.05x", false);
            status = 1;
            continue;
        }
        const double library = reporter.medianNs("BM_Library" + arg);
        const double raw = reporter.medianNs("BM_RawLibcurl" + arg);
        const double ratio = library / raw;
        OrbBench::printResult(std::string("Requests ") + labels[i] + ", library vs raw libcurl",
                              OrbBench::formatRatio(ratio) +
                                  OrbBench::format(" (%.1f us", library / 1e3) +
                                  OrbBench::format(" vs %.1f us)", raw / 1e3),
                              "<= 1.05x", ratio <= 1.05);
    }
    curl_global_cleanup();
    return status;
}
