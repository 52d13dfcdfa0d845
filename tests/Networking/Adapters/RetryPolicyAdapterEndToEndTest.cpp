// The retry policy adapter over the real client, against scripted loopback
// servers.
#include <Networking/Adapters/Adapters.h>

#include <Support/RawServer.h>
#include <Support/ScriptedServer.h>

#include <Support/RequestFor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Velgar::Networking {
namespace {

using Velgar::Testing::requestFor;
using std::chrono::milliseconds;
using Velgar::Testing::ScriptedServer;
using Answer = ScriptedServer::Answer;
using ClientPointer = std::shared_ptr<IHttpClient>;
using Clock = std::chrono::steady_clock;

ClientPointer realClient() { return createHttpClient(HttpClientType::Cpr); }

// The attempt count, the retried statuses and errors, and the jitter stay at their defaults. The
// tests below that count attempts therefore pin the default of three, and changing that default
// breaks them.
RetryPolicy quick() {
    RetryPolicy policy;
    policy.initialDelay = milliseconds(10);
    return policy;
}

Options tenSeconds() {
    Options options;
    options.timeout = std::chrono::seconds(10);
    return options;
}

const Answer busy{503, {}, "busy"};
const Answer ready{200, {}, "ready"};

// The server uses one scripted answer for each request: 503, 503, then 200. The third attempt is
// the last that the default policy allows, so the request count of 3 shows that both busy answers
// were retried and nothing was sent after the success.
TEST(RetryPolicyAdapterEndToEndTest, TwoBusyAnswersThenTheResource) {
    ScriptedServer server({busy, busy, ready});
    auto client = addRetryPolicyAdapter(NotNull(realClient()), quick());

    const Response response = client->get(requestFor(server.url("/r")), tenSeconds());

    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.text, "ready");
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(RetryPolicyAdapterEndToEndTest, RetryAfterOneSecondIsWaitedAndNoLonger) {
    ScriptedServer server({Answer{503, {{"Retry-After", "1"}}, "busy"}, ready});
    RetryPolicy policy = quick();
    // The cap has to exceed the server's 1000 ms, or it would cut the wait short and the lower
    // bound below would fail. At 5000 ms it also lies above the 4000 ms upper bound, so an adapter
    // that waited for the cap would fail too.
    policy.maxDelay = milliseconds(5000);
    auto client = addRetryPolicyAdapter(NotNull(realClient()), policy);

    const auto start = Clock::now();
    const Response response = client->get(requestFor(server.url("/r")), tenSeconds());
    const auto waited = Clock::now() - start;

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_GE(waited, milliseconds(1000));
    // The second, not the policy's cap, is what was waited.
    EXPECT_LT(waited, milliseconds(4000));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(RetryPolicyAdapterEndToEndTest, APostAfter503IsRepeatedOnlyWhenAllowed) {
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "retryUnsafeMethods" : "default policy");
        // Each pass needs its own server, because the script is used up as requests arrive. When
        // the retry is not allowed, the 200 stays unserved and the busy answer goes back to the
        // caller.
        ScriptedServer server({busy, ready});
        RetryPolicy policy = quick();
        policy.retryUnsafeMethods = allowed;
        auto client = addRetryPolicyAdapter(NotNull(realClient()), policy);

        const Response response =
            client->post(requestFor(server.url("/order")), std::string("item=1"), tenSeconds());

        EXPECT_EQ(response.statusCode, allowed ? 200 : 503);
        EXPECT_EQ(response.text, allowed ? "ready" : "busy");
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), allowed ? 2u : 1u);
        // Each attempt has to carry the complete request, so a repeat that lost its body would
        // fail here. A reverse search limited to position 0 is a prefix test: it gives 0 on a
        // match and npos otherwise.
        for (const std::string& request : requests) {
            EXPECT_EQ(request.rfind("POST /order ", 0), 0u) << request;
            EXPECT_EQ(request.substr(request.size() - 6), "item=1");
        }
    }
}

// Forwards to the real client and counts the attempts.
class CountingClient : public IHttpClient {
public:
    Response get(const Request& request, const Options& options) override {
        // The count goes up before the call is forwarded, so an attempt that fails still counts.
        ++attempts;
        return real->get(request, options);
    }
    Response head(const Request& request, const Options& options) override {
        ++attempts;
        return real->head(request, options);
    }
    Response post(const Request& request, const std::vector<MultipartPart>& parts,
                  const Options& options) override {
        ++attempts;
        return real->post(request, parts, options);
    }
    Response post(const Request& request, const std::string& body,
                  const Options& options) override {
        ++attempts;
        return real->post(request, body, options);
    }

    ClientPointer real = realClient();
    // Nothing resets this count, so a test that makes several calls through one client has to
    // compare running totals.
    std::atomic<int> attempts{0};
};

TEST(RetryPolicyAdapterEndToEndTest, ARefusedConnectionIsRetriedForPostsToo) {
    const std::string url =
        "http://127.0.0.1:" + std::to_string(Velgar::Testing::closedLoopbackPort()) + "/";
    auto counting = std::make_shared<CountingClient>();
    // The template argument is spelled out because deduction would take the derived pointer type.
    // The test keeps its own pointer to the counting client, since no server exists here whose
    // request list could show the attempts.
    auto client = addRetryPolicyAdapter(NotNull<ClientPointer>(counting), quick());

    const Response got = client->get(requestFor(url), tenSeconds());
    EXPECT_EQ(got.error.code, ErrorCode::ConnectionFailure);
    EXPECT_EQ(counting->attempts.load(), 3);

    const Response posted = client->post(requestFor(url), std::string("x"), tenSeconds());
    EXPECT_EQ(posted.error.code, ErrorCode::ConnectionFailure);
    // The total is 3 attempts for the get plus 3 for the post. A post is repeated here without
    // retryUnsafeMethods, because a refused connection means that the server cannot have received
    // it.
    EXPECT_EQ(counting->attempts.load(), 6);
}

TEST(RetryPolicyAdapterEndToEndTest, CancellingFromAnotherThreadDuringTheBackOffEndsTheCallAtOnce) {
    ScriptedServer server({busy});
    RetryPolicy policy;
    // The back-off has to last well beyond the 5000 ms bound at the end, or a wait that ran its
    // full course would look like a prompt cancellation. Jitter is off so that its length is not
    // left to chance.
    policy.initialDelay = milliseconds(30000);
    policy.jitter = false;
    auto client = addRetryPolicyAdapter(NotNull(realClient()), policy);

    std::atomic<bool> cancelled{false};
    Options options = tenSeconds();
    options.isCancelled = [&] { return cancelled.load(); };
    std::thread canceller([&] {
        // The cancellation must fall into the back-off and not into the transfer. The thread
        // therefore waits until the server has recorded the first request, then gives the 503
        // another 200 ms to reach the client before it sets the flag.
        while (server.requests().empty()) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        std::this_thread::sleep_for(milliseconds(200));
        cancelled = true;
    });
    const auto start = Clock::now();
    const Response response = client->get(requestFor(server.url("/r")), options);
    const auto waited = Clock::now() - start;
    // The thread has to be joined before the function ends: it uses the server and the flag by
    // reference, and destroying a std::thread that is still joinable terminates the program.
    canceller.join();

    EXPECT_EQ(response.error.code, ErrorCode::RequestCancelled);
    // A single request shows that the cancelled wait was not followed by the attempt it was
    // delaying.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_LT(waited, milliseconds(5000));
}

}  // namespace
}  // namespace Velgar::Networking
