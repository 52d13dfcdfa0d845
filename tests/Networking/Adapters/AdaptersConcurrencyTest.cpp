// One chain of adapters serving many threads at once: the adapters keep no
// state of their own, so every call must come out as if it ran alone, and the
// shared jar must end up with every thread's cookies. Run under
// ThreadSanitizer, this also shows that no adapter writes shared state.
#include <Networking/Adapters/Adapters.h>

#include <tests/Support/Doubles/RecordingHttpClient.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Velgar::Networking {
namespace {

using Testing::makeResponse;
using Testing::RecordedCall;
using Testing::RecordingHttpClient;

TEST(AdaptersConcurrencyTest, OneChainServesManyThreadsWithoutMixingTheirCalls) {
    constexpr int threadCount = 8;
    constexpr int callsPerThread = 100;

    // Times out at the first attempt, then streams the path, and answers with
    // the URL it was given and a cookie named after the path whose value
    // counts the cookies sent.
    auto base = std::make_shared<RecordingHttpClient>();
    base->setResponder([](const RecordedCall& call) {
        if (call.options.timeout == std::chrono::seconds(1)) {
            return makeResponse(ErrorCode::OperationTimedOut);
        }
        if ((!call.options.headCallback || call.options.headCallback(200, {})) &&
            call.options.writeCallback) {
            call.options.writeCallback(call.request.url.path());
        }
        Response response = makeResponse(ErrorCode::Ok, 200);
        response.text = call.request.url.protocol() + " " + call.request.url.path();
        response.cookies[call.request.url.path().substr(1)] =
            std::to_string(call.request.cookies.size());
        return response;
    });
    auto jar = std::make_shared<CookieJar>();
    std::shared_ptr<IHttpClient> chain = base;
    chain = addRetriesAdapter(
        NotNull(chain), {{std::chrono::seconds(1), nullptr}, {std::chrono::seconds(2), nullptr}});
    chain = addRetryPolicyAdapter(NotNull(chain), RetryPolicy{});
    chain = addForceProtocolAdapter(NotNull(chain), ForceProtocolSettings::ForceHttp);
    chain = addCookieJarAdapter(NotNull(chain), jar);

    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < callsPerThread; ++i) {
                const std::string path = "/c" + std::to_string(i);
                Request request;
                request.url = Url("https://t" + std::to_string(t) + ".example" + path);
                std::string streamed;
                Options options;
                options.writeCallback = [&](std::string chunk) { streamed += chunk; };
                const Response response = chain->get(request, options);
                if (response.error.code != ErrorCode::Ok || response.text != "http " + path ||
                    streamed != path) {
                    wrongAnswers.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(base->callCount(), 2u * threadCount * callsPerThread);
    for (int t = 0; t < threadCount; ++t) {
        const std::vector<Cookie> cookies =
            jar->cookiesForUrl(Url("http://t" + std::to_string(t) + ".example/"));
        ASSERT_EQ(cookies.size(), static_cast<std::size_t>(callsPerThread));
        // Cookie ci was set by call i, which was sent the i cookies before it.
        for (const Cookie& cookie : cookies) {
            EXPECT_EQ(cookie.value, cookie.name.substr(1));
        }
    }
}

}  // namespace
}  // namespace Velgar::Networking
