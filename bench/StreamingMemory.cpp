// Streaming memory: the peak resident memory of this process while it fetches
// one file from the loopback server, either streamed through
// Options::writeCallback (the chunks are counted and dropped) or collected into
// Response::text. One process per measurement, so each peak is its own.
//
//   bench_stream_memory stream  http://127.0.0.1:PORT/1g.bin  1073741824
//   bench_stream_memory collect http://127.0.0.1:PORT/64m.bin 67108864
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <Networking/Http/HttpClient.h>

#include "Support/Results.h"

namespace {

using namespace Velgar::Networking;

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s stream|collect URL EXPECTED_BYTES\n", argv[0]);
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
