// The network client on a loop: the client's limits on requests under way
// (in order, per host, per client), HTTP/2 multiplexing over one connection,
// each way of driving the loop, and loops on several threads.
#include <Networking/Http/HttpClient.h>
#include <Networking/Http/TransferLoop.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <tests/Support/HostPollLoop.h>
#include <tests/Support/NginxServer.h>
#include <tests/Support/RequestFor.h>
#include <tests/Support/TestServer.h>

namespace Velgar::Networking {
namespace {

using namespace std::chrono_literals;
using Testing::requestFor;
using Testing::TestServer;

std::unique_ptr<IHttpClient> clientWith(std::size_t maxTransfers, std::size_t maxPerHost) {
    ClientSettings settings;
    settings.maxTransfers = maxTransfers;
    settings.maxTransfersPerHost = maxPerHost;
    return createHttpClient(HttpClientType::Cpr, settings);
}

// Starts `count` requests of `url`; their names ("<prefix><i>") go to
// `order` as they complete, and every one must succeed.
std::vector<TransferId> startSeveral(IHttpClient& client, TransferLoop& loop, const std::string& url,
                                     int count, const std::string& prefix,
                                     std::vector<std::string>& order) {
    std::vector<TransferId> ids;
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i);
        ids.push_back(client.start(loop, requestFor(url), "GET", "", Options{},
                                   [&order, name](Response response) {
                                       order.push_back(response.error.code == ErrorCode::Ok
                                                           ? name
                                                           : name + " " + response.error.message);
                                   }));
    }
    return ids;
}

TEST(LoopLimits, MaxTransfersHoldsTheRestBackAndStartsThemInOrder) {
    for (const std::size_t limit : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(limit);
        TestServer server;
        const std::unique_ptr<IHttpClient> client = clientWith(limit, 0);
        TransferLoop loop;
        std::vector<std::string> order;
        startSeveral(*client, loop, server.url("/delay/150"), 7, "r", order);
        loop.run();
        ASSERT_EQ(order.size(), 7u);
        EXPECT_EQ(server.mostConcurrentDelays(), limit);
        if (limit == 1) {
            EXPECT_EQ(order, (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4", "r5", "r6"}));
        } else {
            // The last started is the last to start, so among the last to end.
            EXPECT_NE(std::find(order.end() - 3, order.end(), "r6"), order.end());
        }
    }
}

TEST(LoopLimits, MaxTransfersPerHostHoldsBackOnlyRequestsToThatHost) {
    TestServer first;
    TestServer second;  // another port: another host
    const std::unique_ptr<IHttpClient> client = clientWith(0, 1);
    TransferLoop loop;
    std::vector<std::string> order;
    startSeveral(*client, loop, first.url("/delay/200"), 3, "a", order);
    startSeveral(*client, loop, second.url("/delay/200"), 3, "b", order);
    loop.run();
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(first.mostConcurrentDelays(), 1u);
    EXPECT_EQ(second.mostConcurrentDelays(), 1u);
    // The second host's first request did not wait behind the first host's.
    const auto position = [&](const std::string& name) {
        return std::find(order.begin(), order.end(), name) - order.begin();
    };
    EXPECT_LT(position("b0"), position("a1"));
    EXPECT_LT(position("a0"), position("a1"));
    EXPECT_LT(position("a1"), position("a2"));
    EXPECT_LT(position("b1"), position("b2"));
}

TEST(LoopLimits, ACancelledWaitingRequestGivesUpItsPlaceAndEachClientHasItsOwnLimit) {
    TestServer server;
    const std::unique_ptr<IHttpClient> client = clientWith(1, 0);
    const std::unique_ptr<IHttpClient> other = clientWith(1, 0);
    TransferLoop loop;
    std::vector<std::string> order;
    const std::vector<TransferId> ids =
        startSeveral(*client, loop, server.url("/delay/200"), 3, "r", order);
    startSeveral(*other, loop, server.url("/delay/200"), 1, "other", order);
    EXPECT_TRUE(loop.cancel(ids[1]));
    loop.run();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_NE(std::find(order.begin(), order.end(),
                        "r1 The transfer was cancelled on its TransferLoop"),
              order.end());
    EXPECT_LT(std::find(order.begin(), order.end(), "r0"), std::find(order.begin(), order.end(), "r2"));
    // One of each client at a time, side by side.
    EXPECT_EQ(server.mostConcurrentDelays(), 2u);
}

// libcurl's remark for every connection it opens: "Connected to <host> ...".
struct ConnectionCount {
    std::mutex mutex;
    int opened = 0;
};

TEST(LoopMultiplexing, HundredConcurrentHttpsRequestsToOneHostShareOneHttp2Connection) {
    if (!Testing::NginxServer::available()) {
        GTEST_SKIP() << "nginx is not installed";
    }
    Testing::NginxServer nginx;
    auto connections = std::make_shared<ConnectionCount>();
    ClientSettings settings;
    settings.reuseConnections = true;
    settings.tls.caFile = nginx.certificateFile();
    settings.trace = [connections](TraceKind kind, const std::string& line) {
        if (kind == TraceKind::Info && line.rfind("Connected to", 0) == 0) {
            const std::lock_guard<std::mutex> lock(connections->mutex);
            ++connections->opened;
        }
    };
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr, settings);
    TransferLoop loop;
    int answered = 0;
    for (int i = 0; i < 100; ++i) {
        client->start(loop, requestFor(nginx.url("/hello.txt")), "GET", "", Options{},
                      [&](Response response) {
                          EXPECT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
                          EXPECT_EQ(response.text, "hello\n");
                          EXPECT_EQ(response.statusLine.rfind("HTTP/2", 0), 0u)
                              << response.statusLine;
                          ++answered;
                      });
    }
    loop.run();
    EXPECT_EQ(answered, 100);
    EXPECT_EQ(connections->opened, 1);
}

TEST(LoopDriving, RunForFromAUserInterfaceTimerReturnsAtItsLimit) {
    TestServer server;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    TransferLoop loop;
    std::vector<std::string> order;
    startSeveral(*client, loop, server.url("/delay/300"), 5, "r", order);
    // The timer's other work runs between the slices.
    int ticks = 0;
    const auto began = std::chrono::steady_clock::now();
    while (!loop.runFor(10ms)) {
        ++ticks;
        ASSERT_LT(std::chrono::steady_clock::now() - began, 10s);
    }
    EXPECT_EQ(order.size(), 5u);
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(loop.idle());
    EXPECT_TRUE(loop.runFor(10ms));  // nothing left: at once
}

TEST(LoopDriving, AHostsOwnPollLoopDrivesItThroughDescriptorsAndTimeout) {
    TestServer server;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    TransferLoop loop;
    std::vector<std::string> order;
    // At most five connections at once: the test server's listen backlog.
    startSeveral(*client, loop, server.url("/delay/200"), 2, "d", order);
    startSeveral(*client, loop, server.url("/bytes/300000"), 1, "b", order);
    // A redirect, a deadline and a refusal: timers and completions too.
    startSeveral(*client, loop, server.url("/redirect/2"), 1, "r", order);
    Options limited;
    limited.timeoutMs = 300ms;
    bool timedOut = false;
    client->start(loop, requestFor(server.url("/delay/5000")), "GET", "", limited,
                  [&](Response response) {
                      timedOut = response.error.code == ErrorCode::OperationTimedOut;
                  });
    const int polls = Testing::driveFromHostLoop(loop);
    EXPECT_EQ(order.size(), 4u);
    for (const std::string& name : order) {
        EXPECT_EQ(name.find(' '), std::string::npos) << name;
    }
    EXPECT_TRUE(timedOut);
    EXPECT_GT(polls, 1);
    EXPECT_TRUE(loop.descriptors().empty());
    // The two and the one that timed out (which the server sees out).
    EXPECT_EQ(server.mostConcurrentDelays(), 3u);
}

TEST(LoopThreads, WakeupsFromOtherThreadsWhileTheLoopRunsConcurrently) {
    TestServer server;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    TransferLoop loop;
    std::vector<std::string> order;
    startSeveral(*client, loop, server.url("/delay/100"), 10, "r", order);
    std::atomic<bool> stop{false};
    std::vector<std::thread> wakers;
    for (int i = 0; i < 4; ++i) {
        wakers.emplace_back([&] {
            while (!stop.load()) {
                loop.wakeup();
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    // A wake-up ends run() early; the host drives again.
    while (!loop.idle()) {
        loop.run();
    }
    stop = true;
    for (std::thread& waker : wakers) {
        waker.join();
    }
    ASSERT_EQ(order.size(), 10u);
    for (const std::string& name : order) {
        EXPECT_EQ(name.find(' '), std::string::npos) << name;
    }
}

TEST(LoopThreads, SeveralLoopsOnSeveralThreadsShareOneClientConcurrently) {
    TestServer server;
    ClientSettings settings;
    settings.reuseConnections = true;
    settings.maxTransfersPerHost = 3;
    const std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr, settings);
    std::vector<std::thread> threads;
    std::vector<std::vector<std::string>> orders(4);
    std::vector<int> blockingOk(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            TransferLoop loop;
            startSeveral(*client, loop, server.url("/echo"), 10, "e", orders[t]);
            startSeveral(*client, loop, server.url("/delay/50"), 5, "d", orders[t]);
            loop.run();
            // Blocking calls on the same client, between loops' requests.
            for (int i = 0; i < 3; ++i) {
                blockingOk[t] += client->get(requestFor(server.url("/echo")), Options{}).error.code ==
                                 ErrorCode::Ok;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(orders[t].size(), 15u);
        for (const std::string& name : orders[t]) {
            EXPECT_EQ(name.find(' '), std::string::npos) << name;
        }
        EXPECT_EQ(blockingOk[t], 3);
    }
    // Each loop holds its own three per host.
    EXPECT_LE(server.mostConcurrentDelays(), 12u);
}

}  // namespace
}  // namespace Velgar::Networking
