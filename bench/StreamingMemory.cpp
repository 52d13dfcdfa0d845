// Streaming memory: the peak resident memory of this process while it fetches
// one file from the loopback server, either streamed through
// Options::writeCallback (the chunks are counted and dropped) or collected into
// Response::text. One process per measurement, so each peak is its own.
// "throughput" streams the file alternately through the library and through a
// raw libcurl loop that counts the same chunks (each on its own URL, so its
// own server port) and reports the library's throughput relative to the raw
// loop's, with the process's peak memory.
//
//   bench_stream_memory stream  http://127.0.0.1:PORT/1g.bin  1073741824
//   bench_stream_memory collect http://127.0.0.1:PORT/64m.bin 67108864
//   bench_stream_memory throughput http://127.0.0.1:PORT/1g.bin 1073741824
//       http://127.0.0.1:OTHER/1g.bin          (one line)
#include <sys/resource.h>

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <Networking/Http/HttpClient.h>

#include "Support/Paired.h"
#include "Support/Results.h"

namespace {

using namespace Velgar::Networking;

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

std::size_t countChunk(char*, std::size_t size, std::size_t count, void* total) {
    *static_cast<std::uint64_t*>(total) += size * count;
    return size * count;
}

// The raw loop: a fresh handle with the transport's settings (the 256 KiB
// receive buffer the library gives a stream among them), each chunk handed to
// a callback that counts it.
bool rawStream(const std::string& url, std::uint64_t expected) {
    std::uint64_t received = 0;
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, countChunk);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L * 1024);
    const CURLcode code = curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    return code == CURLE_OK && received == expected;
}

int throughput(const std::string& libraryUrl, const std::string& rawUrl, std::uint64_t expected) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    Request request;
    request.url = Url(libraryUrl);
    auto library = [&] {
        std::uint64_t streamed = 0;
        Options options;
        options.writeCallback = [&streamed](std::string chunk) { streamed += chunk.size(); };
        const Response response = client->get(request, options);
        return response.error.code == ErrorCode::Ok && streamed == expected;
    };
    // Raw time over library time: the library's share of the raw throughput.
    const OrbBench::PairedResult result =
        OrbBench::pairedRun([&] { return rawStream(rawUrl, expected); }, library, 5, 1);
    const double peak = peakMiB();
    const double mib = static_cast<double>(expected) / (1024.0 * 1024.0);
    const std::string value =
        result.ok ? OrbBench::formatRatio(result.ratio) +
                        OrbBench::format(" (%.0f", mib / (result.secondUs * 1e-6)) +
                        OrbBench::format(" vs %.0f MiB/s", mib / (result.firstUs * 1e-6)) +
                        OrbBench::format("; blocks %.2f", result.lowest) +
                        OrbBench::format("-%.2fx", result.highest) +
                        OrbBench::format("; %.1f MiB peak)", peak)
                  : std::string("a transfer failed");
    OrbBench::printResult(
        OrbBench::format("Streaming %.0f MiB", mib) + " through writeCallback, library vs raw libcurl",
        value, ">= 0.90x, < 64 MiB", result.ok && result.ratio >= 0.9 && peak < 64.0);
    curl_global_cleanup();
    return result.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "throughput") {
        return throughput(argv[2], argv[4], std::strtoull(argv[3], nullptr, 10));
    }
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: %s stream|collect URL EXPECTED_BYTES\n"
                     "       %s throughput URL EXPECTED_BYTES RAW_URL\n",
                     argv[0], argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::uint64_t expected = std::strtoull(argv[3], nullptr, 10);
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    Request request;
    request.url = Url(argv[2]);
    Options options;
    std::uint64_t streamed = 0;
    if (mode == "stream") {
        options.writeCallback = [&streamed](std::string chunk) { streamed += chunk.size(); };
    }
    const double before = peakMiB();
    const Response response = client->get(request, options);
    const double peak = peakMiB();

    const std::uint64_t received = mode == "stream" ? streamed : response.text.size();
    if (response.error.code != ErrorCode::Ok || response.statusCode != 200 ||
        received != expected) {
        std::fprintf(stderr, "transfer failed: code %d, status %d, %llu of %llu bytes: %s\n",
                     static_cast<int>(response.error.code), response.statusCode,
                     static_cast<unsigned long long>(received),
                     static_cast<unsigned long long>(expected), response.error.message.c_str());
        return 1;
    }
    const double size = static_cast<double>(expected) / (1024.0 * 1024.0);
    const std::string value = OrbBench::format("%.1f MiB peak", peak) +
                              OrbBench::format(" (%.1f MiB before the transfer)", before);
    if (mode == "stream") {
        OrbBench::printResult(OrbBench::format("Streaming %.0f MiB through writeCallback", size),
                              value, "< 64 MiB", peak < 64.0);
    } else {
        OrbBench::printResult(OrbBench::format("Collecting %.0f MiB into Response::text", size),
                              value, "", true);
    }
    return 0;
}
