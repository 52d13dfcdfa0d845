// Adapter overhead: nanoseconds per get() over the stub client with 0 to 5
// adapters stacked, one more at each step (force protocol, retries, cookie jar,
// system proxy, retry policy). The stub does no work, so what is measured is
// the adapters' own: copies of Request and Options, the jar lookup, the proxy
// lookup, the routing of a streamed body's callbacks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include <Networking/Adapters/Adapters.h>
#include <Networking/Http/HttpClient.h>

#include "Support/Results.h"

namespace {

using namespace Velgar::Networking;

// Wraps from the inside out: each step hands the client built so far to the next adapter, so
// stack(3) is the cookie jar around retries around force protocol around the stub. stack(n) holds
// everything in stack(n - 1) in the same order, which lets main read the difference between
// neighbouring figures as the cost of one adapter.
std::shared_ptr<IHttpClient> stack(int adapters) {
    std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Stub);
    if (adapters >= 1) {
        client = addForceProtocolAdapter(Velgar::NotNull(client), ForceProtocolSettings::ForceHttps);
    }
    if (adapters >= 2) {
        client = addRetriesAdapter(Velgar::NotNull(client),
                                   {Retry{std::chrono::seconds(5), nullptr},
                                    Retry{std::chrono::seconds(30), nullptr}});
    }
    if (adapters >= 3) {
        client = addCookieJarAdapter(Velgar::NotNull(client), std::make_shared<CookieJar>());
    }
    if (adapters >= 4) {
        client = addSystemProxyAdapter(Velgar::NotNull(client));
    }
    if (adapters >= 5) {
        client = addRetryPolicyAdapter(Velgar::NotNull(client), RetryPolicy{});
    }
    return client;
}

Request typicalRequest() {
    Request request;
    request.url = Url("https://api.example.com/v2/items/list?id=42&lang=en&page=3");
    request.headers["Accept"] = "application/json";
    request.headers["User-Agent"] = "OrbBench/1.0";
    request.headers["X-Request-Id"] = "7c1f3e2a-5b9d-4e61-a0c2-3f8e9d7b6a51";
    return request;
}

// The callbacks are set but do nothing, so adapters have real function objects to copy and route
// while the callbacks add almost no work of their own.
Options typicalOptions() {
    Options options;
    options.timeout = std::chrono::seconds(60);
    options.isCancelled = [] { return false; };
    options.progressCallback = [](std::int64_t, std::int64_t) {};
    options.writeCallback = [](std::string) {};
    return options;
}

// Client, request and options are built once, before the loop, so the timed part is get() and the
// disposal of its response.
void BM_GetThroughAdapters(benchmark::State& state) {
    const std::shared_ptr<IHttpClient> client = stack(static_cast<int>(state.range(0)));
    const Request request = typicalRequest();
    const Options options = typicalOptions();
    for (auto _ : state) {
        Response response = client->get(request, options);
        benchmark::DoNotOptimize(response);
    }
}

// Registers six runs, named BM_GetThroughAdapters/0 to /5. main builds the same names to look the
// figures up, so the range, the steps in stack() and the labels in main must change together.
BENCHMARK(BM_GetThroughAdapters)->DenseRange(0, 5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    OrbBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Indexed by the number of adapters, so the order must follow the steps in stack().
    const char* added[] = {"stub alone", "+ force protocol", "+ retries", "+ cookie jar",
                           "+ system proxy", "+ retry policy"};
    double previous = 0;
    for (int n = 0; n <= 5; ++n) {
        if (!reporter.has("BM_GetThroughAdapters/" + std::to_string(n))) {
            continue;
        }
        const double ns = reporter.medianNs("BM_GetThroughAdapters/" + std::to_string(n));
        std::string value = OrbBench::format("%.0f ns/get", ns);
        // The bare stub has nothing to be compared with. After it, 120 ns followed by 150 ns
        // prints "150 ns/get (+30 ns)"; the plus flag keeps the sign visible either way.
        if (n > 0) {
            value += OrbBench::format(" (%+.0f ns)", ns - previous);
        }
        OrbBench::printResult("Adapters: " + std::to_string(n) + " stacked, " + added[n], value,
                              "", true);
        previous = ns;
    }
    return 0;
}
