// Each adapter started on a TransferLoop over the real client, against
// loopback servers: cookies carried from one call to the next with either
// store, a stalled body continued by the retries adapter, a busy answer
// retried after a back-off on the loop, and a forced protocol. (The system
// proxy adapter's are in SystemProxyAdapterOnLoopTest.)
#include <Networking/Adapters/Adapters.h>
#include <Networking/CookieJar/BrowserCookieJar.h>
#include <Networking/CookieJar/CookieJar.h>
#include <Networking/Http/TransferLoop.h>

#include <Support/EchoReport.h>
#include <Support/RequestFor.h>
#include <Support/ScriptedServer.h>
#include <Support/TestServer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Velgar::Networking {
namespace {

using namespace std::chrono_literals;
using Velgar::Testing::parseEchoReport;
using Velgar::Testing::requestFor;
using Velgar::Testing::ScriptedServer;
using Velgar::Testing::TestServer;
using ClientPointer = std::shared_ptr<IHttpClient>;
using Clock = std::chrono::steady_clock;

ClientPointer realClient() { return createHttpClient(HttpClientType::Cpr); }

// Ten seconds bounds a call that hangs, yet is longer than the longest delay asked of a server
// here (5000 ms), so the timeout cannot be what ends the cancelled transfer.
Options tenSeconds() {
    Options options;
    options.timeout = 10s;
    return options;
}

// The second call starts from inside the first one's completion callback, so the test passes only
// if the adapter has stored the cookies before it hands the response over, and if the loop accepts
// new work while it is delivering a result.
TEST(AdaptersOnLoopEndToEnd, CookiesSetByOneCallGoWithTheNextWithEitherStore) {
    TestServer server;
    const std::vector<std::pair<const char*, std::shared_ptr<ICookieJar>>> stores = {
        {"CookieJar", std::make_shared<CookieJar>()},
        {"BrowserCookieJar", std::make_shared<BrowserCookieJar>()}};
    // Each store gets its own client and loop, so a cookie kept by one cannot make the other pass.
    for (const auto& [name, jar] : stores) {
        SCOPED_TRACE(name);
        const std::unique_ptr<IHttpClient> client = addCookieJarAdapter(NotNull(realClient()), jar);
        TransferLoop loop;
        std::vector<Response> responses;
        client->start(loop, requestFor(server.url("/cookies/set?session=s1")), "GET", "",
                      tenSeconds(), [&](Response first) {
                          responses.push_back(first);
                          client->start(loop, requestFor(server.url("/echo")), "GET", "",
                                        tenSeconds(),
                                        [&](Response second) { responses.push_back(second); });
                      });
        // One run() covers both calls: the one added by the callback is finished before it
        // returns, which the count of two below relies on.
        loop.run();
        ASSERT_EQ(responses.size(), 2u);
        ASSERT_EQ(responses[1].error.code, ErrorCode::Ok) << responses[1].error.message;
        EXPECT_EQ(parseEchoReport(responses[1].text).header("Cookie"), "session=s1");
    }
}

TEST(AdaptersOnLoopEndToEnd, RetriesContinueAStalledBodyWithARangeRequest) {
    // The first answer breaks off after 4 of its 10 bytes and the second can deliver the whole
    // body. Both carry the same ETag, so they stand for the same unchanged file.
    ScriptedServer::Answer stalled{200, {{"ETag", "\"e1\""}}, "0123456789", 4, true};
    ScriptedServer::Answer whole{200, {{"ETag", "\"e1\""}}, "0123456789", std::string::npos, true};
    ScriptedServer server({stalled, whole});
    // The timeouts belong to the attempts: the stalled one is given up after 1 s, and the one that
    // continues it has 10 s. That is why the options below set none.
    const std::unique_ptr<IHttpClient> client =
        addRetriesAdapter(NotNull(realClient()), {{1s, nullptr}, {10s, nullptr}});
    TransferLoop loop;
    std::string written;
    Options options;
    options.writeCallback = [&](std::string chunk) { written += chunk; };
    std::vector<Response> responses;
    client->start(loop, requestFor(server.url("/file")), "GET", "", options,
                  [&](Response response) { responses.push_back(response); });
    loop.run();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].error.code, ErrorCode::Ok) << responses[0].error.message;
    // The chunks of both attempts land in one string: "0123" from the first, then "456789".
    // Starting over from byte 0 would leave "01230123456789".
    EXPECT_EQ(written, "0123456789");
    ASSERT_EQ(server.requests().size(), 2u);
    // Range offsets count from 0, so after the 4 bytes already written (0 to 3) the next one
    // wanted is 4.
    EXPECT_NE(server.requests()[1].find("Range: bytes=4-"), std::string::npos)
        << server.requests()[1];
}

TEST(AdaptersOnLoopEndToEnd, ABusyAnswerIsRetriedAfterItsBackOff) {
    ScriptedServer server({{503, {}, "busy"}, {200, {}, "ready"}});
    RetryPolicy policy;
    policy.initialDelay = 200ms;
    // Without jitter the wait is the configured delay itself, which lets the test hold the elapsed
    // time to a fixed lower bound.
    policy.jitter = false;
    const std::unique_ptr<IHttpClient> client = addRetryPolicyAdapter(NotNull(realClient()), policy);
    TransferLoop loop;
    std::vector<Response> responses;
    const Clock::time_point start = Clock::now();
    client->start(loop, requestFor(server.url("/r")), "GET", "", tenSeconds(),
                  [&](Response response) { responses.push_back(response); });
    loop.run();
    EXPECT_GE(Clock::now() - start, 200ms);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].statusCode, 200);
    EXPECT_EQ(responses[0].text, "ready");
    EXPECT_EQ(server.requests().size(), 2u);
}

// The back-off of one call is a timer of the loop: ten other calls on the
// same loop run to the end inside it.
TEST(AdaptersOnLoopEndToEnd, RetryBackOffOverlappingTenRealTransfersDoesNotHoldThemUp) {
    constexpr auto backOff = 300ms;
    // The busy answers have a server of their own, so none of the ten other calls can use up the
    // 503 or the 200 meant for the retried one.
    ScriptedServer busyServer({{503, {}, "busy"}, {200, {}, "ready"}});
    // Five connections each: a test server's listen backlog.
    TestServer servers[2];
    RetryPolicy policy;
    policy.initialDelay = backOff;
    policy.jitter = false;
    const std::unique_ptr<IHttpClient> client = addRetryPolicyAdapter(NotNull(realClient()), policy);
    TransferLoop loop;
    const Clock::time_point start = Clock::now();
    Clock::time_point retriedDone;
    std::vector<Clock::time_point> othersDone;
    client->start(loop, requestFor(busyServer.url("/r")), "GET", "", tenSeconds(),
                  [&](Response response) {
                      EXPECT_EQ(response.text, "ready");
                      retriedDone = Clock::now();
                  });
    // Drives the loop until the first attempt has reached the busy server, so the other calls
    // start around its back-off and not ahead of it. The 5 s limit keeps a request that never
    // arrives from hanging the test.
    while (busyServer.requests().empty() && Clock::now() - start < 5s) {
        loop.runFor(1ms);
    }
    for (int i = 0; i < 10; ++i) {
        client->start(loop, requestFor(servers[i % 2].url("/delay/50")), "GET", "", tenSeconds(),
                      [&](Response response) {
                          EXPECT_EQ(response.text, "delayed");
                          othersDone.push_back(Clock::now());
                      });
    }
    loop.run();
    const auto total = Clock::now() - start;
    // Stops here if a call is missing, since max_element on an empty vector would give end(),
    // which must not be dereferenced.
    ASSERT_EQ(othersDone.size(), 10u);
    const auto lastOther = *std::max_element(othersDone.begin(), othersDone.end()) - start;
    const auto ms = [](Clock::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    std::printf("real client: back-off %lld ms; ten 50 ms GETs done after %lld ms; the retried "
                "call after %lld ms; total %lld ms\n",
                static_cast<long long>(backOff.count()), ms(lastOther), ms(retriedDone - start),
                ms(total));
    EXPECT_LT(lastOther, backOff) << "the others ran inside the wait";
    // Had the retried call never completed, retriedDone would still be the clock's epoch, and the
    // difference would be negative and fail here.
    EXPECT_GE(retriedDone - start, backOff);
    // Waited and fetched one after the other, the whole would take at least
    // the back-off plus ten times 50 ms.
    EXPECT_LT(total, backOff + 500ms);
    EXPECT_EQ(busyServer.requests().size(), 2u);
}

// A chain over the real client: a cancelled call closes its transfer at
// once, whichever adapter holds it.
TEST(AdaptersOnLoopEndToEnd, CancellingThroughAChainEndsTheRealTransferAtOnce) {
    TestServer server;
    RetryPolicy policy;
    // No jar is passed: the cookie adapter serves as a second layer above the retry policy, so the
    // id returned by the outermost start() has to lead through both to the real transfer.
    const std::unique_ptr<IHttpClient> client = addCookieJarAdapter(
        NotNull<ClientPointer>(addRetryPolicyAdapter(NotNull(realClient()), policy)), nullptr);
    TransferLoop loop;
    std::vector<Response> responses;
    const TransferId id = client->start(loop, requestFor(server.url("/delay/5000")), "GET", "",
                                        tenSeconds(),
                                        [&](Response response) { responses.push_back(response); });
    const Clock::time_point start = Clock::now();
    // Cancelling before the request is out would not test closing a live connection, so the loop
    // runs until the server has counted it, for 5 s at most.
    while (server.requestCount() == 0 && Clock::now() - start < 5s) {
        loop.runFor(5ms);
    }
    loop.runFor(20ms);
    EXPECT_TRUE(loop.cancel(id));
    loop.run();
    // The server would answer only after 5 s, so finishing within 3 s shows that the delay was not
    // waited out.
    EXPECT_LT(Clock::now() - start, 3s);
    // A cancelled call still completes, exactly once, with an error code of its own.
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].error.code, ErrorCode::RequestCancelled);
    EXPECT_TRUE(loop.descriptors().empty()) << "its connection was closed";
}

TEST(AdaptersOnLoopEndToEnd, AForcedProtocolReachesThePlainServer) {
    TestServer server;
    const std::unique_ptr<IHttpClient> client =
        addForceProtocolAdapter(NotNull(realClient()), ForceProtocolSettings::ForceHttp);
    std::string url = server.url("/echo/forced");
    // Replaces the four characters of "http" and keeps the rest, so the https URL still names the
    // port where the server speaks plain HTTP.
    url.replace(0, 4, "https");
    TransferLoop loop;
    std::vector<Response> responses;
    client->start(loop, requestFor(url), "GET", "", tenSeconds(),
                  [&](Response response) { responses.push_back(response); });
    loop.run();
    ASSERT_EQ(responses.size(), 1u);
    ASSERT_EQ(responses[0].error.code, ErrorCode::Ok) << responses[0].error.message;
    EXPECT_EQ(parseEchoReport(responses[0].text).target, "/echo/forced");
}

// One chain, one jar, a loop on each of several threads: every call comes
// back to its own loop, and the jar ends up with every thread's cookies.
TEST(AdaptersOnLoopEndToEnd, OneChainServesLoopsOnSeveralThreadsConcurrently) {
    constexpr int threadCount = 4;
    constexpr int callsPerThread = 10;
    TestServer server;
    auto jar = std::make_shared<CookieJar>();
    RetryPolicy policy;
    policy.initialDelay = 1ms;
    // One connection a loop, within the test server's listen backlog.
    ClientSettings settings;
    // The ten calls of a loop therefore take turns, and the four threads together hold at most
    // four connections to the server.
    settings.maxTransfersPerHost = 1;
    const std::shared_ptr<IHttpClient> chain = addCookieJarAdapter(
        NotNull<ClientPointer>(addRetryPolicyAdapter(
            NotNull<ClientPointer>(createHttpClient(HttpClientType::Cpr, settings)), policy)),
        jar);
    // One element per thread, written only by callbacks that run inside that thread's own loop and
    // read after the joins, so no lock is needed.
    std::vector<int> completed(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            TransferLoop loop;
            for (int i = 0; i < callsPerThread; ++i) {
                // Names such as "t2c7" are unique across threads, so no cookie replaces another
                // and the jar must end with 4 * 10 = 40.
                const std::string name = "t" + std::to_string(t) + "c" + std::to_string(i);
                chain->start(loop, requestFor(server.url("/cookies/set?" + name + "=1")), "GET", "",
                             tenSeconds(), [&completed, t](Response response) {
                                 if (response.statusCode == 200) {
                                     ++completed[t];
                                 }
                             });
            }
            loop.run();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(completed, std::vector<int>(threadCount, callsPerThread));
    EXPECT_EQ(jar->cookiesForUrl(Url(server.url("/"))).size(),
              static_cast<std::size_t>(threadCount * callsPerThread));
}

}  // namespace
}  // namespace Velgar::Networking
