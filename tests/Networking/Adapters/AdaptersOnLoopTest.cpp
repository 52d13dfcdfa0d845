// Every adapter started on a TransferLoop over a client that runs its calls
// on the loop and refuses to block: completions once each, the adapter's job
// done as on the blocking path, waits between attempts as loop timers that
// let other transfers run, cancellation during an attempt and during a wait,
// and exceptions from callbacks dropping the call's whole tree.
#include "LoopFakeClient.h"

#include <Networking/Adapters/Adapters.h>
#include <Networking/CookieJar/BrowserCookieJar.h>
#include <Networking/CookieJar/CookieJar.h>
#include <Networking/Http/TransferLoop.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Velgar::Networking {
namespace {

using namespace std::chrono_literals;
using Testing::answer;
using Testing::failure;
using Testing::LoopFakeClient;
using Clock = std::chrono::steady_clock;
using Reply = LoopFakeClient::Reply;
using ClientPointer = std::shared_ptr<IHttpClient>;

Request requestFor(const std::string& url) {
    Request request;
    request.url = Url(url);
    return request;
}

RetryPolicy quickPolicy(std::chrono::milliseconds delay) {
    RetryPolicy policy;
    policy.initialDelay = delay;
    policy.jitter = false;
    policy.maxAttempts = 2;
    return policy;
}

struct AdapterCase {
    const char* name;
    std::function<std::unique_ptr<IHttpClient>(ClientPointer)> wrap;
};

const std::vector<AdapterCase>& everyAdapter() {
    static const std::vector<AdapterCase> cases = {
        {"cookie jar", [](ClientPointer c) { return addCookieJarAdapter(NotNull(c), nullptr); }},
        {"browser cookie jar",
         [](ClientPointer c) {
             return addCookieJarAdapter(NotNull(c), std::make_shared<BrowserCookieJar>());
         }},
        {"retries",
         [](ClientPointer c) { return addRetriesAdapter(NotNull(c), {{1s, nullptr}, {1s, nullptr}}); }},
        {"retry policy",
         [](ClientPointer c) { return addRetryPolicyAdapter(NotNull(c), quickPolicy(10ms)); }},
        {"force protocol",
         [](ClientPointer c) {
             return addForceProtocolAdapter(NotNull(c), ForceProtocolSettings::ForceHttps);
         }},
    };
    return cases;
}

TEST(AdaptersOnLoop, EveryAdapterStartsBothFormsWithoutBlockingAndCompletesEachOnce) {
    for (const AdapterCase& adapterCase : everyAdapter()) {
        SCOPED_TRACE(adapterCase.name);
        auto base = std::make_shared<LoopFakeClient>(
            [](const LoopFakeClient::Started&) { return Reply{30ms, answer(200, {}, "ok")}; });
        const std::unique_ptr<IHttpClient> adapter = adapterCase.wrap(base);
        TransferLoop loop;
        std::vector<std::string> completions;
        const TransferId put =
            adapter->start(loop, requestFor("http://a.test/put"), "PUT", "body", Options{},
                           [&](Response response) { completions.push_back("put " + response.text); });
        const TransferId form = adapter->start(
            loop, requestFor("http://a.test/form"), {MultipartPart{"f", "v", "text/plain"}},
            Options{}, [&](Response response) { completions.push_back("form " + response.text); });
        EXPECT_NE(put, 0u);
        EXPECT_NE(put, form);
        EXPECT_TRUE(completions.empty()) << "never from inside start()";
        loop.run();
        std::sort(completions.begin(), completions.end());
        EXPECT_EQ(completions, (std::vector<std::string>{"form ok", "put ok"}));
        ASSERT_EQ(base->started().size(), 2u);
        EXPECT_EQ(base->started()[0].method, "PUT");
        EXPECT_EQ(base->started()[0].body, "body");
        EXPECT_EQ(base->started()[1].parts, 1u);
        const std::string protocol = base->started()[0].request.url.protocol();
        EXPECT_EQ(protocol, std::string(adapterCase.name) == "force protocol" ? "https" : "http");
        EXPECT_TRUE(loop.idle());
    }
}

TEST(AdaptersOnLoop, CancellingDuringAnAttemptCancelsTheAttemptAndCompletesOnce) {
    for (const AdapterCase& adapterCase : everyAdapter()) {
        SCOPED_TRACE(adapterCase.name);
        auto base = std::make_shared<LoopFakeClient>(
            [](const LoopFakeClient::Started&) { return Reply{30s, answer(200)}; });
        const std::unique_ptr<IHttpClient> adapter = adapterCase.wrap(base);
        TransferLoop loop;
        std::vector<Response> completions;
        const TransferId id = adapter->start(loop, requestFor("http://a.test/"), "GET", "", Options{},
                                             [&](Response response) { completions.push_back(response); });
        EXPECT_FALSE(loop.runFor(10ms));
        const Clock::time_point cancelled = Clock::now();
        EXPECT_TRUE(loop.cancel(id));
        EXPECT_FALSE(loop.cancel(id));
        loop.run();
        EXPECT_LT(Clock::now() - cancelled, 1s);
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions[0].error.code, ErrorCode::RequestCancelled);
        EXPECT_EQ(base->cancelled(), 1) << "the attempt below was cancelled";
        EXPECT_EQ(base->started().size(), 1u) << "and not retried";

        // The loop's end cancels the same way.
        std::vector<ErrorCode> ended;
        {
            TransferLoop ending;
            adapter->start(ending, requestFor("http://a.test/"), "GET", "", Options{},
                           [&](Response response) { ended.push_back(response.error.code); });
            ending.runFor(5ms);
        }
        EXPECT_EQ(ended, std::vector<ErrorCode>{ErrorCode::RequestCancelled});
        EXPECT_EQ(base->cancelled(), 2);
    }
}

// A completion that destroys the loop while an adapter's attempt has just
// ended: the adapter starts nothing on the loop that is gone, and its call
// ends cancelled with the rest.
TEST(AdaptersOnLoop, ALoopDestroyedByACompletionEndsAnAdaptersCallBetweenAttempts) {
    auto base = std::make_shared<LoopFakeClient>([](const LoopFakeClient::Started& call) {
        if (call.request.url.path() == "/last") {
            return Reply{0ms, answer(200)};
        }
        return Reply{0ms, failure(ErrorCode::OperationTimedOut)};
    });
    const std::unique_ptr<IHttpClient> adapter = addRetriesAdapter(
        NotNull<ClientPointer>(base), {{1s, nullptr}, {1s, nullptr}});
    auto loop = std::make_unique<TransferLoop>();
    TransferLoop* driven = loop.get();
    base->start(*loop, requestFor("http://a.test/last"), "GET", "", Options{},
                [&](Response) { loop.reset(); });
    std::vector<ErrorCode> codes;
    adapter->start(*loop, requestFor("http://a.test/retried"), "GET", "", Options{},
                   [&](Response response) { codes.push_back(response.error.code); });
    EXPECT_THROW(driven->run(), std::logic_error);
    EXPECT_EQ(codes, std::vector<ErrorCode>{ErrorCode::RequestCancelled});
    EXPECT_EQ(base->started().size(), 2u) << "no further attempt";
}

TEST(RetryPolicyOnLoop, RetryBackOffOverlappingTenOtherTransfersDoesNotHoldThemUp) {
    constexpr auto backOff = 300ms;
    constexpr auto otherTime = 50ms;
    auto base = std::make_shared<LoopFakeClient>([&](const LoopFakeClient::Started& call) {
        if (call.request.url.path() == "/busy") {
            return Reply{0ms, answer(503)};
        }
        return Reply{otherTime, answer(200)};
    });
    const std::unique_ptr<IHttpClient> adapter =
        addRetryPolicyAdapter(NotNull<ClientPointer>(base), quickPolicy(backOff));
    TransferLoop loop;
    const Clock::time_point start = Clock::now();
    Clock::time_point retriedDone;
    std::vector<Clock::time_point> othersDone;
    adapter->start(loop, requestFor("http://a.test/busy"), "GET", "", Options{},
                   [&](Response response) {
                       EXPECT_EQ(response.statusCode, 503);
                       retriedDone = Clock::now();
                   });
    // The others start once the retried call waits.
    loop.runFor(5ms);
    for (int i = 0; i < 10; ++i) {
        adapter->start(loop, requestFor("http://a.test/other/" + std::to_string(i)), "GET", "",
                       Options{}, [&](Response response) {
                           EXPECT_EQ(response.statusCode, 200);
                           othersDone.push_back(Clock::now());
                       });
    }
    loop.run();
    const auto total = Clock::now() - start;
    ASSERT_EQ(othersDone.size(), 10u);
    const auto lastOther = *std::max_element(othersDone.begin(), othersDone.end()) - start;
    std::printf("back-off %lld ms; ten others done after %lld ms; the retried call after %lld ms; "
                "total %lld ms\n",
                static_cast<long long>(backOff.count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(lastOther).count()),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(retriedDone - start).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(total).count()));
    // Within the wait, side by side: a sleeping wait would have held every
    // one of them until it ended.
    EXPECT_LT(lastOther, backOff);
    EXPECT_GE(retriedDone - start, backOff);
    EXPECT_LT(total, backOff + 10 * otherTime);
    ASSERT_EQ(base->started().size(), 12u);
    EXPECT_GE(base->started().back().at - start, backOff) << "the retry came after its wait";
}

TEST(RetryPolicyOnLoop, CancellingDuringTheWaitEndsItAtOnce) {
    auto base = std::make_shared<LoopFakeClient>(
        [](const LoopFakeClient::Started&) { return Reply{0ms, answer(503)}; });
    const std::unique_ptr<IHttpClient> adapter =
        addRetryPolicyAdapter(NotNull<ClientPointer>(base), quickPolicy(30s));
    TransferLoop loop;
    std::vector<Response> completions;
    const TransferId id = adapter->start(loop, requestFor("http://a.test/"), "GET", "", Options{},
                                         [&](Response response) { completions.push_back(response); });
    loop.runFor(20ms);
    ASSERT_EQ(base->started().size(), 1u);
    ASSERT_TRUE(completions.empty()) << "waiting to retry";
    const Clock::time_point cancelled = Clock::now();
    EXPECT_TRUE(loop.cancel(id));
    loop.run();
    EXPECT_LT(Clock::now() - cancelled, 1s);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].error.code, ErrorCode::RequestCancelled);
    EXPECT_EQ(base->started().size(), 1u);
    EXPECT_EQ(base->cancelled(), 0) << "no attempt was running";
    EXPECT_TRUE(loop.idle()) << "the wait's timer went with it";
}

TEST(RetryPolicyOnLoop, IsCancelledEndsTheWaitWithinItsPollInterval) {
    auto base = std::make_shared<LoopFakeClient>(
        [](const LoopFakeClient::Started&) { return Reply{0ms, answer(503)}; });
    const std::unique_ptr<IHttpClient> adapter =
        addRetryPolicyAdapter(NotNull<ClientPointer>(base), quickPolicy(30s));
    TransferLoop loop;
    const Clock::time_point start = Clock::now();
    Options options;
    options.isCancelled = [start] { return Clock::now() - start > 100ms; };
    std::vector<Response> completions;
    adapter->start(loop, requestFor("http://a.test/"), "GET", "", options,
                   [&](Response response) { completions.push_back(response); });
    loop.run();
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 2s);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].error.code, ErrorCode::RequestCancelled);
    EXPECT_EQ(completions[0].error.message, "Request cancelled while waiting to retry");
    EXPECT_EQ(base->started().size(), 1u);
}

TEST(RetriesOnLoop, AStreamedBodyCutOffByATimeOutContinuesWithTheRestOnce) {
    auto base = std::make_shared<LoopFakeClient>([](const LoopFakeClient::Started& call) {
        if (call.request.headers.count("Range") == 0) {
            Response cut = answer(200, {{"ETag", "\"v1\""}, {"Content-Length", "6"}});
            cut.error.code = ErrorCode::OperationTimedOut;
            return Reply{5ms, cut, {"abc"}};
        }
        return Reply{5ms, answer(206, {{"ETag", "\"v1\""}, {"Content-Range", "bytes 3-5/6"}}),
                     {"def"}};
    });
    const std::unique_ptr<IHttpClient> adapter = addRetriesAdapter(
        NotNull<ClientPointer>(base), {{1s, nullptr}, {2s, nullptr}});
    TransferLoop loop;
    std::string written;
    Options options;
    options.writeCallback = [&](std::string chunk) { written += chunk; };
    std::vector<Response> completions;
    adapter->start(loop, requestFor("http://a.test/file"), "GET", "", options,
                   [&](Response response) { completions.push_back(response); });
    loop.run();
    EXPECT_EQ(written, "abcdef");
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].error.code, ErrorCode::Ok) << completions[0].error.message;
    EXPECT_EQ(completions[0].statusCode, 200);
    ASSERT_EQ(base->started().size(), 2u);
    EXPECT_EQ(base->started()[0].options.timeout, 1s);
    EXPECT_EQ(base->started()[1].options.timeout, 2s);
    EXPECT_EQ(base->started()[1].request.headers.at("Range"), "bytes=3-");
    EXPECT_EQ(base->started()[1].request.headers.at("If-Range"), "\"v1\"");
}

TEST(RetryPolicyOnLoop, AStreamedUploadIsRewoundBeforeTheRetryOrNotRetried) {
    for (const bool rewinds : {true, false}) {
        SCOPED_TRACE(rewinds ? "rewinds" : "cannot rewind");
        auto base = std::make_shared<LoopFakeClient>(
            [](const LoopFakeClient::Started&) { return Reply{0ms, answer(503)}; });
        const std::unique_ptr<IHttpClient> adapter =
            addRetryPolicyAdapter(NotNull<ClientPointer>(base), quickPolicy(1ms));
        TransferLoop loop;
        int rewound = 0;
        Options options;
        options.readCallback = [](char*, std::size_t) -> std::size_t { return 0; };
        if (rewinds) {
            options.rewindCallback = [&] {
                ++rewound;
                return true;
            };
        }
        std::vector<Response> completions;
        adapter->start(loop, requestFor("http://a.test/up"), "PUT", "", options,
                       [&](Response response) { completions.push_back(response); });
        loop.run();
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(base->started().size(), rewinds ? 2u : 1u);
        EXPECT_EQ(rewound, rewinds ? 1 : 0);
    }
}

// Where a callback throws: the call's whole tree goes without a completion,
// the driving call rethrows, and another transfer on the loop goes on.
TEST(AdaptersOnLoop, AnExceptionFromACallbackDropsTheCallsTreeAndRunRethrowsIt) {
    struct ThrowingCase {
        const char* where;
        std::function<void(Options&)> arm;
        bool fromCompletion = false;
    };
    const std::vector<ThrowingCase> cases = {
        {"write callback of the retry",
         [](Options& options) {
             options.writeCallback = [](std::string) { throw std::runtime_error("thrown"); };
         }},
        {"head callback of the retry",
         [](Options& options) {
             options.headCallback = [](std::int32_t status, const HeaderMap&) -> bool {
                 if (status == 200) {
                     throw std::runtime_error("thrown");
                 }
                 return true;
             };
         }},
        {"rewind callback between the attempts",
         [](Options& options) {
             options.readCallback = [](char*, std::size_t) -> std::size_t { return 0; };
             options.rewindCallback = []() -> bool { throw std::runtime_error("thrown"); };
         }},
        {"completion", [](Options&) {}, true},
    };
    for (const ThrowingCase& throwing : cases) {
        SCOPED_TRACE(throwing.where);
        int calls = 0;
        auto base = std::make_shared<LoopFakeClient>([&](const LoopFakeClient::Started& call) {
            if (call.request.url.path() == "/bystander") {
                return Reply{50ms, answer(200)};
            }
            return ++calls == 1 ? Reply{0ms, answer(503)} : Reply{0ms, answer(200), {"body"}};
        });
        const std::unique_ptr<IHttpClient> adapter = addCookieJarAdapter(
            NotNull<ClientPointer>(addRetryPolicyAdapter(NotNull<ClientPointer>(base),
                                                         quickPolicy(1ms))),
            nullptr);
        TransferLoop loop;
        Options options;
        throwing.arm(options);
        int completions = 0;
        adapter->start(loop, requestFor("http://a.test/"), "PUT", "", options, [&](Response) {
            ++completions;
            if (throwing.fromCompletion) {
                throw std::runtime_error("thrown");
            }
        });
        bool bystanderDone = false;
        adapter->start(loop, requestFor("http://a.test/bystander"), "GET", "", Options{},
                       [&](Response response) { bystanderDone = response.statusCode == 200; });
        EXPECT_THROW(loop.run(), std::runtime_error);
        EXPECT_EQ(completions, throwing.fromCompletion ? 1 : 0);
        loop.run();
        EXPECT_TRUE(bystanderDone);
        EXPECT_TRUE(loop.idle());
        if (!throwing.fromCompletion && std::string(throwing.where) != "rewind callback between the attempts") {
            EXPECT_EQ(base->abandoned(), 1) << "the attempt below went with its adapters";
        }
    }
}

TEST(CookieJarOnLoop, EitherStoreIsReadAndFilledOnTheThreadDrivingTheLoop) {
    const std::vector<std::pair<const char*, std::shared_ptr<ICookieJar>>> stores = {
        {"CookieJar", std::make_shared<CookieJar>()},
        {"BrowserCookieJar", std::make_shared<BrowserCookieJar>()}};
    for (const auto& [name, jar] : stores) {
        SCOPED_TRACE(name);
        auto base = std::make_shared<LoopFakeClient>([](const LoopFakeClient::Started& call) {
            if (call.request.url.path() == "/login") {
                // What a client that takes no Options::cookieJar reports.
                Response login = answer(200, {{"Set-Cookie", "session=s1; Path=/"}});
                login.cookies["session"] = "s1";
                return Reply{5ms, login};
            }
            return Reply{5ms, answer(200)};
        });
        const std::unique_ptr<IHttpClient> adapter =
            addCookieJarAdapter(NotNull<ClientPointer>(base), jar);
        std::thread::id driver;
        std::thread([&] {
            driver = std::this_thread::get_id();
            TransferLoop loop;
            adapter->start(loop, requestFor("http://a.test/login"), "GET", "", Options{},
                           [&](Response) {
                               adapter->start(loop, requestFor("http://a.test/page"), "GET", "",
                                              Options{}, [](Response) {});
                           });
            loop.run();
        }).join();
        ASSERT_EQ(base->started().size(), 2u);
        EXPECT_EQ(base->started()[1].thread, driver);
        const Request& second = base->started()[1].request;
        const auto field = second.headers.find("Cookie");
        const bool sent = (field != second.headers.end() && field->second == "session=s1") ||
                          (second.cookies.count("session") == 1 && second.cookies.at("session") == "s1");
        EXPECT_TRUE(sent) << "the cookie filed by the first call goes out with the second";
        EXPECT_EQ(jar->cookiesForUrl(Url("http://a.test/")).size(), 1u);
    }
}

}  // namespace
}  // namespace Velgar::Networking
