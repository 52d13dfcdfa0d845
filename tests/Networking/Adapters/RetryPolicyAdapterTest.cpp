// The retry policy adapter over scripted transfers: which outcomes are
// retried, for which methods, what reaches the caller's callbacks, and the
// waits between attempts.
#include <Networking/Adapters/Adapters.h>

#include <Support/Doubles/StreamingHttpClient.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Velgar::Networking {
namespace {

using std::chrono::milliseconds;
using Testing::Operation;
using Testing::streamGet;
using Testing::Streamed;
using Testing::StreamingHttpClient;
using Testing::Transfer;
using ClientPointer = std::shared_ptr<IHttpClient>;
using Clock = std::chrono::steady_clock;

// The body goes in as a single chunk, so a progress callback is expected to run once for it. The
// transfer ends with Ok whatever the status, since a 503 is still a complete answer.
Transfer answer(std::int32_t status, std::string body = "", HeaderMap headers = {}) {
    return {status, std::move(headers), {std::move(body)}, ErrorCode::Ok};
}

// A transfer that failed before any head arrived.
Transfer failure(ErrorCode code) { return {0, {}, {}, code, false}; }

// No waits, so that only the decisions are tested.
RetryPolicy immediate() {
    // Every other field keeps its default. The tests lean on that: the row with three 503s expects
    // three attempts, which is the default maxAttempts.
    RetryPolicy policy;
    policy.initialDelay = milliseconds(0);
    return policy;
}

Request sampleRequest() {
    Request request;
    request.url = Url("http://example.com/api");
    return request;
}

// Each row gives a script and the number of transfers expected to be used. Two questions decide a
// retry: whether the outcome is one the policy names, and whether repeating the method could make
// the server act twice.
TEST(RetryPolicyAdapterTest, RetriesTheNamedAnswersAndFailuresOfSafeMethodsOnly) {
    struct Case {
        const char* name;
        Operation operation;
        // The method text given along with the call. For Send it is what decides whether a retry
        // is allowed, as the operation alone does not tell PUT from PATCH.
        std::string method;
        std::vector<Transfer> script;
        std::size_t attempts;
        ErrorCode code;
        std::int32_t status;
        // Becomes retryUnsafeMethods. With it set, a method such as POST, PATCH or LOCK is retried
        // after the same outcomes as GET.
        bool retryUnsafe = false;
    };
    const ErrorCode Ok = ErrorCode::Ok;
    // Running out of attempts is not an error in itself: three 503s return the last one with code
    // Ok and status 503. A refused connection is retried for every method tried here, because no
    // request was sent. An empty response or a timeout leaves that open, so POST, LOCK and CHARGE
    // stop there, while PUT and DELETE go on.
    const Case cases[] = {
        {"503, 503, 200", Operation::Get, "GET",
         {answer(503), answer(503), answer(200)}, 3, Ok, 200},
        {"every attempt 503", Operation::Get, "GET",
         {answer(503), answer(503), answer(503)}, 3, Ok, 503},
        {"429 then 200", Operation::Head, "HEAD", {answer(429), answer(200)}, 2, Ok, 200},
        {"502, 504, 200", Operation::Get, "GET",
         {answer(502), answer(504), answer(200)}, 3, Ok, 200},
        {"404 is final", Operation::Get, "GET", {answer(404)}, 1, Ok, 404},
        {"500 is final", Operation::Get, "GET", {answer(500)}, 1, Ok, 500},
        {"connection failure then 200", Operation::Get, "GET",
         {failure(ErrorCode::ConnectionFailure), answer(200)}, 2, Ok, 200},
        {"timeout, empty response, 200", Operation::Get, "GET",
         {failure(ErrorCode::OperationTimedOut), failure(ErrorCode::EmptyResponse), answer(200)},
         3, Ok, 200},
        {"receive and send errors", Operation::Get, "GET",
         {failure(ErrorCode::NetworkReceiveError), failure(ErrorCode::NetworkSendFailure),
          answer(200)},
         3, Ok, 200},
        {"host resolution is not retried", Operation::Get, "GET",
         {failure(ErrorCode::HostResolutionFailure)}, 1, ErrorCode::HostResolutionFailure, 0},
        {"cancellation is not retried", Operation::Get, "GET",
         {failure(ErrorCode::RequestCancelled)}, 1, ErrorCode::RequestCancelled, 0},
        {"a refused method is not retried", Operation::Send, "BAD METHOD",
         {failure(ErrorCode::NotPerformed)}, 1, ErrorCode::NotPerformed, 0},
        {"PUT is retried", Operation::Send, "PUT", {answer(503), answer(201)}, 2, Ok, 201},
        {"DELETE is retried", Operation::Send, "DELETE",
         {failure(ErrorCode::OperationTimedOut), answer(204)}, 2, Ok, 204},
        {"OPTIONS is retried", Operation::Send, "OPTIONS",
         {failure(ErrorCode::EmptyResponse), answer(204)}, 2, Ok, 204},
        {"TRACE is retried", Operation::Send, "TRACE",
         {failure(ErrorCode::EmptyResponse), answer(200)}, 2, Ok, 200},
        // Any method outside RFC 9110's idempotent ones may act twice.
        {"CHARGE after an empty response", Operation::Send, "CHARGE",
         {failure(ErrorCode::EmptyResponse)}, 1, ErrorCode::EmptyResponse, 0},
        {"LOCK after an empty response", Operation::Send, "LOCK",
         {failure(ErrorCode::EmptyResponse)}, 1, ErrorCode::EmptyResponse, 0},
        {"MKCOL after a timeout", Operation::Send, "MKCOL",
         {failure(ErrorCode::OperationTimedOut)}, 1, ErrorCode::OperationTimedOut, 0},
        {"CONNECT after 503", Operation::Send, "CONNECT", {answer(503)}, 1, Ok, 503},
        {"get in lower case is another method", Operation::Send, "get",
         {failure(ErrorCode::EmptyResponse)}, 1, ErrorCode::EmptyResponse, 0},
        {"CHARGE after a refused connection", Operation::Send, "CHARGE",
         {failure(ErrorCode::ConnectionFailure), answer(200)}, 2, Ok, 200},
        {"LOCK after an empty response when allowed", Operation::Send, "LOCK",
         {failure(ErrorCode::EmptyResponse), answer(200)}, 2, Ok, 200, true},
        // Unsafe methods: only when the request cannot have reached the server.
        {"POST after 503", Operation::PostBody, "POST", {answer(503)}, 1, Ok, 503},
        {"form POST after 503", Operation::PostMultipart, "POST", {answer(503)}, 1, Ok, 503},
        {"PATCH after 503", Operation::Send, "PATCH", {answer(503)}, 1, Ok, 503},
        {"patch in any letter case", Operation::Send, "patch", {answer(503)}, 1, Ok, 503},
        {"POST sent through send", Operation::Send, "POST", {answer(503)}, 1, Ok, 503},
        {"POST after a timeout", Operation::PostBody, "POST",
         {failure(ErrorCode::OperationTimedOut)}, 1, ErrorCode::OperationTimedOut, 0},
        {"POST after an empty response", Operation::PostBody, "POST",
         {failure(ErrorCode::EmptyResponse)}, 1, ErrorCode::EmptyResponse, 0},
        {"POST after a refused connection", Operation::PostBody, "POST",
         {failure(ErrorCode::ConnectionFailure), answer(200)}, 2, Ok, 200},
        {"POST after 503 when allowed", Operation::PostBody, "POST",
         {answer(503), answer(200)}, 2, Ok, 200, true},
        {"PATCH after a timeout when allowed", Operation::Send, "PATCH",
         {failure(ErrorCode::OperationTimedOut), answer(200)}, 2, Ok, 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script holds exactly the expected attempts: one more throws.
        auto base = std::make_shared<StreamingHttpClient>(c.script);
        RetryPolicy policy = immediate();
        policy.retryUnsafeMethods = c.retryUnsafe;
        auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), policy);

        // Each row passes the same form part and body, so the rows differ only in operation,
        // method, script and the retryUnsafe flag.
        const Response response = Testing::invoke(
            *adapter,
            Testing::makeCall(c.operation, sampleRequest(), Options{}, {{"f", "v", ""}}, "body",
                              c.method));

        EXPECT_EQ(base->callCount(), c.attempts);
        EXPECT_EQ(response.error.code, c.code);
        EXPECT_EQ(response.statusCode, c.status);
        // A repeated attempt must be the same call again, so a retried PUT has to go out through
        // Send as PUT both times.
        for (const auto& call : base->calls()) {
            EXPECT_EQ(call.operation, c.operation);
            EXPECT_EQ(call.method, c.method);
        }
    }
}

TEST(RetryPolicyAdapterTest, ThePolicyNamesWhatIsRetried) {
    RetryPolicy policy = immediate();
    // One attempt more than the script needs, so the call stops at the third because 503 is no
    // longer on the list, not because the limit was reached.
    policy.maxAttempts = 4;
    // The two lists replace the defaults instead of adding to them. 500 and a failed host
    // resolution, both final by default, are now retried, while 503 becomes final.
    policy.retryStatuses = {500};
    policy.retryErrors = {ErrorCode::HostResolutionFailure};
    auto base = std::make_shared<StreamingHttpClient>(std::vector<Transfer>{
        answer(500), failure(ErrorCode::HostResolutionFailure), answer(503)});
    auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), policy);

    const Response response = adapter->get(sampleRequest(), Options{});

    EXPECT_EQ(base->callCount(), 3u);
    EXPECT_EQ(response.statusCode, 503);
}

TEST(RetryPolicyAdapterTest, FewerThanOneAttemptIsRefused) {
    auto base = std::make_shared<StreamingHttpClient>(std::vector<Transfer>{answer(503)});
    // Both zero and a negative count have to be refused when the adapter is built, before any call
    // is made.
    for (std::int32_t attempts : {0, -3}) {
        RetryPolicy policy;
        policy.maxAttempts = attempts;
        EXPECT_THROW(addRetryPolicyAdapter(NotNull<ClientPointer>(base), policy),
                     std::invalid_argument);
    }
    // The refused adapters must not hold on to the client. The single scripted answer is also
    // still there for the adapter built next.
    EXPECT_EQ(base.use_count(), 1);
    RetryPolicy once = immediate();
    // The lowest count accepted. The 503 would be retried if another attempt were left, but here
    // it is returned at once.
    once.maxAttempts = 1;
    auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), once);
    EXPECT_EQ(adapter->get(sampleRequest(), Options{}).statusCode, 503);
    EXPECT_EQ(base->callCount(), 1u);
}


TEST(RetryPolicyAdapterTest, OnlyTheReturnedAttemptsBodyReachesTheCaller) {
    const HeaderMap sized = {{"Content-Length", "5"}};
    {
        SCOPED_TRACE("retried 503s, then 200");
        auto base = std::make_shared<StreamingHttpClient>(std::vector<Transfer>{
            answer(503, "busy1", sized), answer(503, "busy2", sized), answer(200, "ready", sized)});
        auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), immediate());
        const Streamed out = streamGet(*adapter, sampleRequest());
        EXPECT_EQ(out.written, "ready");
        // The heads of the retried 503s are held back along with their bodies. A caller that saw
        // them would take "busy1" for the start of its result.
        EXPECT_EQ(out.headsSeen, std::vector<std::int32_t>{200});
        using Progress = std::vector<std::pair<std::int64_t, std::int64_t>>;
        // Fifteen bytes arrive over the three attempts, but progress covers just the five that
        // belong to the returned answer.
        EXPECT_EQ(out.progress, (Progress{{5, 5}}));
    }
    {
        SCOPED_TRACE("the last attempt's 503 is the answer");
        RetryPolicy policy = immediate();
        // Makes the second attempt the last. Its 503 has the same status as the first, yet its
        // body must be passed on, so the choice to hold a body back depends on whether another
        // attempt will follow.
        policy.maxAttempts = 2;
        auto base = std::make_shared<StreamingHttpClient>(
            std::vector<Transfer>{answer(503, "busy1", sized), answer(503, "busy2", sized)});
        auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), policy);
        const Streamed out = streamGet(*adapter, sampleRequest());
        EXPECT_EQ(out.written, "busy2");
        EXPECT_EQ(out.headsSeen, std::vector<std::int32_t>{503});
        EXPECT_EQ(out.response.statusCode, 503);
    }
    {
        SCOPED_TRACE("a POST's 503 is not retried, so its body is the caller's");
        auto base = std::make_shared<StreamingHttpClient>(
            std::vector<Transfer>{answer(503, "busy1", sized)});
        // The policy has attempts left, but a POST is not repeated after a 503. This has to be
        // settled when the head arrives, or the body would be held back and lost.
        auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), immediate());
        std::string written;
        Options options;
        options.writeCallback = [&](std::string chunk) { written += chunk; };
        adapter->post(sampleRequest(), std::string("x"), options);
        EXPECT_EQ(written, "busy1");
    }
}

TEST(RetryPolicyAdapterTest, AStreamCutOffByARetriedFailureContinuesOrEndsThere) {
    // A strong validator and a length of 6, which together let a body cut off after "abc" be
    // continued from byte 3.
    const HeaderMap etag = {{"ETag", "\"e\""}, {"Content-Length", "6"}};
    {
        SCOPED_TRACE("with a strong ETag");
        // The first transfer delivers bytes 0 to 2 and breaks off. The second answers the range
        // request with a 503, whose "busy" is no part of the entity and must be dropped. The third
        // sends the missing bytes 3 to 5.
        auto base = std::make_shared<StreamingHttpClient>(std::vector<Transfer>{
            {200, etag, {"abc"}, ErrorCode::NetworkReceiveError},
            answer(503, "busy"),
            {206, {{"Content-Range", "bytes 3-5/6"}}, {"def"}, ErrorCode::Ok}});
        auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), immediate());
        const Streamed out = streamGet(*adapter, sampleRequest());
        EXPECT_EQ(out.written, "abcdef");
        ASSERT_EQ(base->callCount(), 3u);
        // The answer between them did not move the offset.
        EXPECT_EQ(base->calls()[1].request.headers.at("Range"), "bytes=3-");
        EXPECT_EQ(base->calls()[2].request.headers.at("Range"), "bytes=3-");
        EXPECT_EQ(base->calls()[2].request.headers.at("If-Range"), "\"e\"");
        // The result describes the entity as the caller first saw it, so it carries the status of
        // the first head and not the 206 of the last.
        EXPECT_EQ(out.response.statusCode, 200);
        EXPECT_EQ(out.response.error.code, ErrorCode::Ok);
    }
    {
        SCOPED_TRACE("cut short by the server's orderly close");
        // libcurl's CURLE_PARTIAL_FILE (18), which the conversion gives as
        // InternalError.
        auto base = std::make_shared<StreamingHttpClient>(std::vector<Transfer>{
            {200, etag, {"abc"}, ErrorCode::InternalError, true, 18},
            {206, {{"Content-Range", "bytes 3-5/6"}}, {"def"}, ErrorCode::Ok}});
        auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), immediate());
        const Streamed out = streamGet(*adapter, sampleRequest());
        EXPECT_EQ(out.written, "abcdef");
        ASSERT_EQ(base->callCount(), 2u);
        EXPECT_EQ(base->calls()[1].request.headers.at("Range"), "bytes=3-");
        EXPECT_EQ(out.response.error.code, ErrorCode::Ok);
    }
    {
        SCOPED_TRACE("an internal error that is no cut-short body");
        // The same transfer with a library code of 0. The error is then final, although the ETag
        // would have allowed a continuation.
        auto base = std::make_shared<StreamingHttpClient>(std::vector<Transfer>{
            {200, etag, {"abc"}, ErrorCode::InternalError, true, 0}});
        auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), immediate());
        EXPECT_EQ(streamGet(*adapter, sampleRequest()).response.error.code,
                  ErrorCode::InternalError);
        EXPECT_EQ(base->callCount(), 1u);
    }
    {
        SCOPED_TRACE("a POST cut short has reached the server");
        auto base = std::make_shared<StreamingHttpClient>(std::vector<Transfer>{
            {200, etag, {"abc"}, ErrorCode::InternalError, true, 18}});
        auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), immediate());
        // A response had already begun, so the server has seen the request. Sending the POST again
        // could make it act twice, and the error is returned as it is.
        const Response response = adapter->post(sampleRequest(), std::string("x"), Options{});
        EXPECT_EQ(response.error.code, ErrorCode::InternalError);
        EXPECT_EQ(base->callCount(), 1u);
    }
    {
        SCOPED_TRACE("without a validator");
        // With no ETag or Last-Modified there is nothing to show that a second answer is the same
        // entity. "abc" has already reached the caller, so starting over would repeat it, and the
        // call ends with the first error.
        auto base = std::make_shared<StreamingHttpClient>(std::vector<Transfer>{
            {200, {{"Content-Length", "6"}}, {"abc"}, ErrorCode::NetworkReceiveError}});
        auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), immediate());
        const Streamed out = streamGet(*adapter, sampleRequest());
        EXPECT_EQ(out.written, "abc");
        EXPECT_EQ(out.response.error.code, ErrorCode::NetworkReceiveError);
    }
    {
        SCOPED_TRACE("a server that answers the range with the whole entity");
        auto base = std::make_shared<StreamingHttpClient>(std::vector<Transfer>{
            {200, etag, {"abc"}, ErrorCode::NetworkReceiveError},
            answer(200, "abcdef", etag)});
        auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), immediate());
        const Streamed out = streamGet(*adapter, sampleRequest());
        // The 200 starts again from byte 0, so its body must not be appended: the caller would end
        // up with "abcabcdef".
        EXPECT_EQ(out.written, "abc");
        EXPECT_EQ(out.response.error.code, ErrorCode::NetworkReceiveError);
        // The rejected answer ends the call even though the default limit would allow a third
        // attempt.
        EXPECT_EQ(base->callCount(), 2u);
    }
}

TEST(RetryPolicyAdapterTest, RetryAfterIsHonouredWithinMaxDelayOrIgnoredWhenTurnedOff) {
    const HeaderMap hourLater = {{"Retry-After", "3600"}};
    {
        SCOPED_TRACE("capped by maxDelay");
        RetryPolicy policy = immediate();
        // The header asks for 3600 seconds and the cap allows 200 ms, so the wait is 200 ms. The
        // initial delay is 0, so any wait measured here comes from the header.
        policy.maxDelay = milliseconds(200);
        auto base = std::make_shared<StreamingHttpClient>(
            std::vector<Transfer>{answer(503, "", hourLater), answer(200)});
        auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), policy);
        const auto start = Clock::now();
        EXPECT_EQ(adapter->get(sampleRequest(), Options{}).statusCode, 200);
        const auto waited = Clock::now() - start;
        // The lower bound shows that the header had an effect, the upper one that it was capped.
        // The upper one is loose to leave room for a slow machine, and still far below an hour.
        EXPECT_GE(waited, milliseconds(200));
        EXPECT_LT(waited, milliseconds(3000));
    }
    {
        SCOPED_TRACE("not honoured: the back-off, here none, applies");
        RetryPolicy policy = immediate();
        // With the header ignored, the delay comes from the back-off, which starts from 0 in this
        // policy. The retry itself still takes place.
        policy.honourRetryAfter = false;
        auto base = std::make_shared<StreamingHttpClient>(
            std::vector<Transfer>{answer(503, "", hourLater), answer(200)});
        auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), policy);
        const auto start = Clock::now();
        EXPECT_EQ(adapter->get(sampleRequest(), Options{}).statusCode, 200);
        EXPECT_LT(Clock::now() - start, milliseconds(3000));
    }
}

TEST(RetryPolicyAdapterTest, ACancelledBackOffReturnsPromptly) {
    RetryPolicy policy;
    // Far longer than the time allowed at the end of the test, so a wait that runs its full length
    // fails it. The cap has to be raised as well, as it could otherwise shorten the delay.
    policy.initialDelay = milliseconds(20000);
    policy.maxDelay = milliseconds(20000);
    // Keeps the delay at a fixed 20 seconds. A random share of it might be short enough to end
    // before the cancellation does.
    policy.jitter = false;
    // Answers each call with a 503, so a back-off follows the first attempt and a second call
    // would show up in the count.
    auto base =
        std::make_shared<Testing::RecordingHttpClient>(Testing::makeResponse(ErrorCode::Ok, 503));
    auto adapter = addRetryPolicyAdapter(NotNull<ClientPointer>(base), policy);

    // Cancelled 100 ms into the wait that follows the first attempt.
    std::atomic<std::int64_t> cancelAt{0};
    Options options;
    // The first poll sets the deadline 100 ms ahead and later polls compare against it in the
    // clock's own ticks, with 0 meaning not set yet. The lambda holds cancelAt by reference, so
    // the variable has to outlive the call to get.
    options.isCancelled = [&] {
        if (cancelAt == 0) {
            cancelAt = (Clock::now() + milliseconds(100)).time_since_epoch().count();
        }
        return Clock::now().time_since_epoch().count() >= cancelAt;
    };
    const auto start = Clock::now();
    const Response response = adapter->get(sampleRequest(), options);
    const auto waited = Clock::now() - start;

    EXPECT_EQ(response.error.code, ErrorCode::RequestCancelled);
    // The last real answer was a 503 with code Ok, so the adapter has to build the cancellation
    // error itself, including a text for it.
    EXPECT_FALSE(response.error.message.empty());
    EXPECT_EQ(base->callCount(), 1u);
    // The deadline is set after start, so a cancellation cannot be seen earlier than 100 ms.
    // Staying under 5 seconds shows that isCancelled is polled during the 20-second wait and not
    // just once it is over.
    EXPECT_GE(waited, milliseconds(100));
    EXPECT_LT(waited, milliseconds(5000));
}

}  // namespace
}  // namespace Velgar::Networking
