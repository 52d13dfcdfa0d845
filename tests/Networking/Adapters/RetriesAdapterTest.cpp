#include <Networking/Adapters/Adapters.h>

#include <Support/Doubles/RecordingHttpClient.h>
#include <Support/Doubles/ScriptedHttpClient.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Velgar::Networking {
namespace {

using std::chrono::seconds;
using Testing::makeResponse;
using Testing::Operation;
using Testing::RecordedCall;
using Testing::RecordingHttpClient;
using Testing::ScriptedHttpClient;
using ClientPointer = std::shared_ptr<IHttpClient>;

constexpr ErrorCode TimedOut = ErrorCode::OperationTimedOut;

std::vector<Retry> retriesOf(std::vector<long> timeouts) {
    std::vector<Retry> retries;
    for (long timeout : timeouts) {
        retries.push_back({seconds(timeout), nullptr});
    }
    return retries;
}

std::vector<seconds> timeoutsSeen(const RecordingHttpClient& client) {
    std::vector<seconds> timeouts;
    for (const RecordedCall& call : client.calls()) {
        timeouts.push_back(call.options.timeout);
    }
    return timeouts;
}

Request sampleRequest() {
    Request request;
    request.url = Url("http://example.com/slow");
    return request;
}

TEST(RetriesAdapterTest, RepeatsOnlyAfterATimeout) {
    struct Case {
        const char* name;
        std::vector<Response> script;
        std::size_t retries;
        std::size_t attempts;
        ErrorCode result;
        int status;
    };
    const Case cases[] = {
        {"one retry, timed out", {makeResponse(TimedOut)}, 1, 1, TimedOut, 0},
        {"one retry, success", {makeResponse(ErrorCode::Ok, 200)}, 1, 1, ErrorCode::Ok, 200},
        {"timeout then success",
         {makeResponse(TimedOut), makeResponse(ErrorCode::Ok, 200)},
         3,
         2,
         ErrorCode::Ok,
         200},
        {"timeout, timeout, connection failure",
         {makeResponse(TimedOut), makeResponse(TimedOut),
          makeResponse(ErrorCode::ConnectionFailure)},
         3,
         3,
         ErrorCode::ConnectionFailure,
         0},
        {"connection failure ends before the third record",
         {makeResponse(TimedOut), makeResponse(ErrorCode::ConnectionFailure)},
         3,
         2,
         ErrorCode::ConnectionFailure,
         0},
        {"every attempt times out",
         {makeResponse(TimedOut), makeResponse(TimedOut), makeResponse(TimedOut)},
         3,
         3,
         TimedOut,
         0},
        {"503 is no transport error", {makeResponse(ErrorCode::Ok, 503)}, 3, 1, ErrorCode::Ok, 503},
        {"cancellation is not repeated",
         {makeResponse(ErrorCode::RequestCancelled)},
         3,
         1,
         ErrorCode::RequestCancelled,
         0},
        {"host resolution is not repeated",
         {makeResponse(ErrorCode::HostResolutionFailure)},
         2,
         1,
         ErrorCode::HostResolutionFailure,
         0},
        {"not performed is not repeated",
         {makeResponse(ErrorCode::NotPerformed)},
         2,
         1,
         ErrorCode::NotPerformed,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script holds exactly the expected attempts: one more throws.
        auto base = std::make_shared<ScriptedHttpClient>(c.script);
        std::vector<long> timeouts;
        for (std::size_t i = 0; i < c.retries; ++i) {
            timeouts.push_back(static_cast<long>(i) + 1);
        }
        auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retriesOf(timeouts));

        const Response response = adapter->get(sampleRequest(), Options{});

        EXPECT_EQ(base->callCount(), c.attempts);
        EXPECT_EQ(base->remaining(), 0u);
        EXPECT_EQ(response.error.code, c.result);
        EXPECT_EQ(response.statusCode, c.status);
    }
}

TEST(RetriesAdapterTest, EachAttemptRunsWithItsOwnTimeoutAndTheCallersOtherOptions) {
    auto base = std::make_shared<ScriptedHttpClient>(std::vector<Response>{
        makeResponse(TimedOut), makeResponse(TimedOut), makeResponse(TimedOut)});
    auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retriesOf({1, 5, 0}));

    std::string written;
    Options options;
    options.timeout = seconds(77);
    options.proxy = "http://proxy.example:1";
    options.writeCallback = [&](std::string chunk) { written += chunk; };
    const std::string body = std::string("a\0b", 3);
    adapter->post(sampleRequest(), body, options);

    EXPECT_EQ(timeoutsSeen(*base), (std::vector<seconds>{seconds(1), seconds(5), seconds(0)}));
    EXPECT_EQ(options.timeout, seconds(77));
    for (const RecordedCall& call : base->calls()) {
        EXPECT_EQ(call.operation, Operation::PostBody);
        EXPECT_EQ(call.body, body);
        EXPECT_EQ(call.request.url, sampleRequest().url);
        EXPECT_EQ(call.options.proxy, options.proxy);
        // The attempt's callback still reaches the caller's target.
        ASSERT_TRUE(call.options.writeCallback);
        call.options.writeCallback("x");
    }
    EXPECT_EQ(written, "xxx");
}

TEST(RetriesAdapterTest, ALaterAttemptsResponseReplacesTheEarlierOneWhole) {
    Response first = makeResponse(TimedOut);
    first.text = "partial";
    first.cookies["early"] = "1";
    first.headers["X-Early"] = "1";
    auto base = std::make_shared<ScriptedHttpClient>(
        std::vector<Response>{first, makeResponse(ErrorCode::Ok, 204)});
    auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retriesOf({1, 2}));

    const Response response = adapter->get(sampleRequest(), Options{});
    EXPECT_EQ(response.statusCode, 204);
    EXPECT_TRUE(response.text.empty());
    EXPECT_TRUE(response.cookies.empty());
    EXPECT_TRUE(response.headers.empty());
}

TEST(RetriesAdapterTest, AttemptsGoToTheirRetrysClientOrTheWrappedOne) {
    auto wrapped = std::make_shared<RecordingHttpClient>(makeResponse(TimedOut));
    auto first = std::make_shared<RecordingHttpClient>(makeResponse(TimedOut));
    auto third = std::make_shared<RecordingHttpClient>(makeResponse(TimedOut));
    auto adapter =
        addRetriesAdapter(NotNull<ClientPointer>(wrapped),
                          {{seconds(1), first}, {seconds(2), nullptr}, {seconds(3), third}});

    adapter->head(sampleRequest(), Options{});

    EXPECT_EQ(timeoutsSeen(*first), std::vector<seconds>{seconds(1)});
    EXPECT_EQ(timeoutsSeen(*wrapped), std::vector<seconds>{seconds(2)});
    EXPECT_EQ(timeoutsSeen(*third), std::vector<seconds>{seconds(3)});
    EXPECT_EQ(third->lastCall().operation, Operation::Head);
}

TEST(RetriesAdapterTest, AnExceptionFromAnAttemptEndsTheCall) {
    auto base = std::make_shared<RecordingHttpClient>();
    base->setResponder([](const RecordedCall&) -> Response { throw std::runtime_error("boom"); });
    auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retriesOf({1, 2, 3}));

    EXPECT_THROW(adapter->get(sampleRequest(), Options{}), std::runtime_error);
    EXPECT_EQ(base->callCount(), 1u);
}

TEST(RetriesAdapterTest, KeepsItsOwnCopyOfTheRetriesAndCoOwnsTheirClients) {
    auto base = std::make_shared<RecordingHttpClient>(makeResponse(TimedOut));
    auto retryClient = std::make_shared<RecordingHttpClient>(makeResponse(TimedOut));
    std::weak_ptr<RecordingHttpClient> watchRetryClient = retryClient;
    std::vector<Retry> retries = {{seconds(4), retryClient}};
    auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retries);

    retries[0].timeout = seconds(40);
    retries.push_back({seconds(50), nullptr});
    retries.clear();
    retryClient.reset();
    ASSERT_FALSE(watchRetryClient.expired());

    adapter->get(sampleRequest(), Options{});
    EXPECT_EQ(timeoutsSeen(*watchRetryClient.lock()), std::vector<seconds>{seconds(4)});
    EXPECT_EQ(base->callCount(), 0u);

    adapter.reset();
    EXPECT_TRUE(watchRetryClient.expired());
}

TEST(RetriesAdapterTest, EmptyRetriesAreRefused) {
    auto base = std::make_shared<RecordingHttpClient>();
    try {
        addRetriesAdapter(NotNull<ClientPointer>(base), {});
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Empty vector of retries provided");
    }
    EXPECT_EQ(base.use_count(), 1);
}

}  // namespace
}  // namespace Velgar::Networking
