// Streaming memory: the peak resident memory of this process while it fetches
// one file from the loopback server, either streamed through
// Options::writeCallback (the chunks are counted and dropped) or collected into
// Response::text. One process per measurement, so each peak is its own.
// "throughput" streams the file alternately through the library and through a
// raw libcurl loop that counts the same chunks (each on its own URL, so its
// own server port) and reports the library's throughput relative to the raw
// loop's, with the process's peak memory; then, beside it, relative to a raw
// loop that also copies each chunk into the std::string a
// std::function<void(std::string)> takes (the one copy the library's
// callback needs), on a third URL.
//
//   bench_stream_memory stream  http://127.0.0.1:PORT/1g.bin  1073741824
//   bench_stream_memory collect http://127.0.0.1:PORT/64m.bin 67108864
//   bench_stream_memory throughput http://127.0.0.1:PORT/1g.bin 1073741824
//       http://127.0.0.1:OTHER/1g.bin http://127.0.0.1:THIRD/1g.bin   (one line)
//
// libcurl hands a write callback at most 16 KiB at a time whatever its
// receive buffer, so both sides see the same chunks; the transfers of one
// gibibyte take a few tenths of a second, where a busy machine's stalls
// weigh much, hence several transfers per block, many blocks and a warm-up.
#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <Networking/Http/HttpClient.h>

#include "Support/Paired.h"
#include "Support/Results.h"

namespace {

using namespace Velgar::Networking;

using OrbBench::peakMiB;

std::size_t countChunk(char*, std::size_t size, std::size_t count, void* total) {
    *static_cast<std::uint64_t*>(total) += size * count;
    return size * count;
}

// What the copying raw loop hands each chunk to.
struct Copied {
    std::function<void(std::string)> sink;
    std::uint64_t received = 0;
};

std::size_t copyChunk(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<Copied*>(target)->sink(std::string(data, size * count));
    return size * count;
}

// The raw loop: a fresh handle with the transport's settings (the 256 KiB
// receive buffer the library gives a stream among them), each chunk handed to
// a callback that counts it, or that copies it into a string for a
// std::function that counts it.
bool rawStream(const std::string& url, std::uint64_t expected, bool copying = false) {
    std::uint64_t received = 0;
    Copied copied;
    copied.sink = [&copied](std::string chunk) { copied.received += chunk.size(); };
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, copying ? copyChunk : countChunk);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA,
                     copying ? static_cast<void*>(&copied) : static_cast<void*>(&received));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L * 1024);
    const CURLcode code = curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    return code == CURLE_OK && (copying ? copied.received : received) == expected;
}

int throughput(const std::string& libraryUrl, const std::string& rawUrl,
               const std::string& copyingUrl, std::uint64_t expected) {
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
    // The first transfers of a process (and of the server's worker) run
    // slower than the rest, on both sides: an untimed warm-up beyond the one
    // every paired run makes.
    bool ok = true;
    for (int pair = 0; pair < 2; ++pair) {
        ok = rawStream(rawUrl, expected) && library() && ok;
    }
    // Raw time over library time: the library's share of the raw throughput.
    const OrbBench::PairedResult result =
        OrbBench::pairedRun([&] { return rawStream(rawUrl, expected); }, library, 9, 2);
    const double peak = peakMiB();
    const double mib = static_cast<double>(expected) / (1024.0 * 1024.0);
    OrbBench::printResult(
        OrbBench::format("Streaming %.0f MiB", mib) + " through writeCallback, library vs raw libcurl",
        OrbBench::describeThroughput(result, mib, peak), ">= 0.90x, < 64 MiB",
        ok && result.ok && result.ratio >= 0.9 && peak < 64.0);
    const OrbBench::PairedResult copying = OrbBench::pairedRun(
        [&] { return rawStream(copyingUrl, expected, true); }, library, 5, 2);
    OrbBench::printResult(
        OrbBench::format("Streaming %.0f MiB", mib) +
            " through writeCallback, library vs raw libcurl copying each chunk into a "
            "std::string for a std::function",
        OrbBench::describeThroughput(copying, mib, peakMiB()), "", copying.ok);
    curl_global_cleanup();
    return ok && result.ok && copying.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "throughput") {
        return throughput(argv[2], argv[4], argv[5], std::strtoull(argv[3], nullptr, 10));
    }
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: %s stream|collect URL EXPECTED_BYTES\n"
                     "       %s throughput URL EXPECTED_BYTES RAW_URL COPYING_RAW_URL\n",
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
