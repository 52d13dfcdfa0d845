/*
 * Runs the adapter returned by addRetriesAdapter over test clients that replay scripted outcomes
 * and record the calls they receive. The tests then compare the recorded calls with what the
 * caller got back. The first half covers plain calls: each attempt takes the next Retry record,
 * and a timeout is what moves the call on to it. The second half covers streams, where bytes
 * already handed to the caller cannot be taken back. There a cut-off body is continued by a Range
 * request, or the call ends with the timed-out attempt when the continuation cannot be shown to
 * belong to the same entity.
 */
#include <Networking/Adapters/Adapters.h>

#include <tests/Support/Doubles/RecordingHttpClient.h>
#include <tests/Support/Doubles/ScriptedHttpClient.h>
#include <tests/Support/Doubles/StreamingHttpClient.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Velgar::Networking {
namespace {

using std::chrono::seconds;
using Testing::makeResponse;
using Testing::Operation;
using Testing::RecordedCall;
using Testing::RecordingHttpClient;
using Testing::ScriptedHttpClient;
using Testing::streamGet;
using Testing::Streamed;
using Testing::StreamingHttpClient;
using Testing::Transfer;
using ClientPointer = std::shared_ptr<IHttpClient>;

constexpr ErrorCode TimedOut = ErrorCode::OperationTimedOut;

// Makes one record per timeout, in the order given. The null client stands for the wrapped client,
// which AttemptsGoToTheirRetrysClientOrTheWrappedOne checks.
std::vector<Retry> retriesOf(std::vector<long> timeouts) {
    std::vector<Retry> retries;
    for (long timeout : timeouts) {
        retries.push_back({seconds(timeout), nullptr});
    }
    return retries;
}

// Reads the timeout from the options recorded with each call, so comparing the result with a list
// checks the number of attempts and their order at once.
std::vector<seconds> timeoutsSeen(const RecordingHttpClient& client) {
    std::vector<seconds> timeouts;
    for (const RecordedCall& call : client.calls()) {
        timeouts.push_back(call.options.timeout);
    }
    return timeouts;
}

// Sets nothing but the URL, so a Range or If-Range header found in a recorded call was put there
// by the adapter, unless the test itself added one.
Request sampleRequest() {
    Request request;
    request.url = Url("http://example.com/slow");
    return request;
}

TEST(RetriesAdapterTest, RepeatsOnlyAfterATimeout) {
    struct Case {
        const char* name;
        std::vector<Response> script;
        // The number of records offered, which is the upper limit on attempts. The attempts field
        // below is how many of them the call is expected to use.
        std::size_t retries;
        std::size_t attempts;
        ErrorCode result;
        // Rows that end in a transport error expect 0 here, because their scripted response is
        // made without a status.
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
        // The timeouts are 1, 2, 3 and so on. This test depends on how many records there are, not
        // on their values.
        std::vector<long> timeouts;
        for (std::size_t i = 0; i < c.retries; ++i) {
            timeouts.push_back(static_cast<long>(i) + 1);
        }
        auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retriesOf(timeouts));

        const Response response = adapter->get(sampleRequest(), Options{});

        // The two checks together pin down where the call stops. In "timeout then success", three
        // records are offered, the first call takes the timeout and the second takes the 200, so
        // the count is 2, the script is used up and the third record goes unused.
        EXPECT_EQ(base->callCount(), c.attempts);
        EXPECT_EQ(base->remaining(), 0u);
        EXPECT_EQ(response.error.code, c.result);
        EXPECT_EQ(response.statusCode, c.status);
    }
}

TEST(RetriesAdapterTest, EachAttemptRunsWithItsOwnTimeoutAndTheCallersOtherOptions) {
    // Timed out before any body byte, twice: each retry starts afresh.
    auto base = std::make_shared<StreamingHttpClient>(std::vector<Transfer>{
        {200, {}, {}, TimedOut}, {200, {}, {}, TimedOut}, {200, {}, {"x"}, ErrorCode::Ok}});
    // The last record's timeout is 0 and has to arrive as 0. It must not be taken for "unset" and
    // replaced by the caller's 77.
    auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retriesOf({1, 5, 0}));

    std::string written;
    Options options;
    // Differs from all three record timeouts, so it would show up in the recorded calls if the
    // caller's value were passed through.
    options.timeout = seconds(77);
    // A caller's millisecond limit would otherwise replace every attempt's.
    options.timeoutMs = std::chrono::milliseconds(1500);
    options.proxy = "http://proxy.example:1";
    options.writeCallback = [&](std::string chunk) { written += chunk; };
    // The explicit length keeps the zero byte inside the body. Built from the literal alone, the
    // string would end after "a", and a body cut at the zero byte would go unnoticed.
    const std::string body = std::string("a\0b", 3);
    adapter->post(sampleRequest(), body, options);

    EXPECT_EQ(timeoutsSeen(*base), (std::vector<seconds>{seconds(1), seconds(5), seconds(0)}));
    // The adapter has to put each attempt's timeout into a copy of the options. The caller's
    // object keeps its own value.
    EXPECT_EQ(options.timeout, seconds(77));
    for (const RecordedCall& call : base->calls()) {
        EXPECT_EQ(call.operation, Operation::PostBody);
        EXPECT_EQ(call.options.timeoutMs.count(), 0);
        EXPECT_EQ(call.body, body);
        EXPECT_EQ(call.request.url, sampleRequest().url);
        EXPECT_EQ(call.options.proxy, options.proxy);
        // No body byte had been delivered when the attempts timed out, so there is no offset to
        // continue from and each request is a full one.
        EXPECT_EQ(call.request.headers.count("Range"), 0u);
    }
    EXPECT_EQ(written, "x");
}

// The timed-out response is filled with text, a cookie and a header. A merge of the two responses
// would leave at least one of them in the result, since the 204 brings none of its own.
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
    // Every client here answers with a timeout, so the call runs through all three records and
    // each client gets its turn.
    auto wrapped = std::make_shared<RecordingHttpClient>(makeResponse(TimedOut));
    auto first = std::make_shared<RecordingHttpClient>(makeResponse(TimedOut));
    auto third = std::make_shared<RecordingHttpClient>(makeResponse(TimedOut));
    auto adapter =
        addRetriesAdapter(NotNull<ClientPointer>(wrapped),
                          {{seconds(1), first}, {seconds(2), nullptr}, {seconds(3), third}});

    adapter->head(sampleRequest(), Options{});

    // Each list has exactly one entry, so these lines check which client was called, that it was
    // called once, and with which record's timeout. The null client of the second record sends
    // that attempt to the wrapped client.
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
    // An exception is not a timed-out response: it passes through to the caller, and the two
    // remaining records are not tried.
    EXPECT_EQ(base->callCount(), 1u);
}

TEST(RetriesAdapterTest, KeepsItsOwnCopyOfTheRetriesAndCoOwnsTheirClients) {
    auto base = std::make_shared<RecordingHttpClient>(makeResponse(TimedOut));
    auto retryClient = std::make_shared<RecordingHttpClient>(makeResponse(TimedOut));
    // Watches the client without owning it, so its expiry shows when the last owner has let go.
    std::weak_ptr<RecordingHttpClient> watchRetryClient = retryClient;
    std::vector<Retry> retries = {{seconds(4), retryClient}};
    auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retries);

    // Changes the record, adds another and empties the vector after the adapter was built. An
    // adapter that referred to the caller's vector would now see no records at all, or the wrong
    // timeout.
    retries[0].timeout = seconds(40);
    retries.push_back({seconds(50), nullptr});
    retries.clear();
    // Gives up the test's last owning pointer. The vector was cleared just before, so from here on
    // the client lives only if the adapter owns it.
    retryClient.reset();
    ASSERT_FALSE(watchRetryClient.expired());

    adapter->get(sampleRequest(), Options{});
    // The timeout is the 4 seconds set before the adapter was built, not the 40 written
    // afterwards. The single entry also shows that the added 50-second record had no effect.
    EXPECT_EQ(timeoutsSeen(*watchRetryClient.lock()), std::vector<seconds>{seconds(4)});
    EXPECT_EQ(base->callCount(), 0u);

    // Destroying the adapter must release the client, so nothing else may have kept an owning
    // pointer to it after the call.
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
    // The refused construction must leave no owner behind, so the count is back to the test's own
    // pointer.
    EXPECT_EQ(base.use_count(), 1);
}


// The first attempt of a six-byte entity, cut off by the timeout after "abc".
Transfer cutOff(HeaderMap validators) {
    // The map is taken by value, so the length is added to a copy and callers can reuse theirs.
    // Announcing 6 and delivering 3 leaves bytes 3 to 5 missing.
    validators["Content-Length"] = "6";
    return {200, validators, {"abc"}, TimedOut};
}

// Answers a continuation with "def", the three bytes that complete "abc". The range is passed in
// freely, so a test can make it contradict the offset, the entity's length or the Content-Length
// of 3. Extra headers go into the parameter map, where these two names are overwritten.
Transfer rest(const std::string& range, HeaderMap more = {}) {
    more["Content-Range"] = range;
    more["Content-Length"] = "3";
    return {206, more, {"def"}, ErrorCode::Ok};
}

TEST(RetriesAdapterTest, ATimedOutStreamContinuesWithARangeRequestForTheRest) {
    struct Case {
        const char* name;
        HeaderMap validators;
        const char* ifRange;
    };
    // If-Range may carry only a strong validator. A strong ETag is therefore used first, even with
    // a date beside it, while the W/ prefix marks a weak one and sends the choice on to
    // Last-Modified.
    const Case cases[] = {
        {"strong ETag", {{"ETag", "\"v1\""}}, "\"v1\""},
        {"ETag before Last-Modified",
         {{"ETag", "\"v1\""}, {"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}},
         "\"v1\""},
        {"weak ETag gives way to Last-Modified",
         {{"ETag", "W/\"v1\""}, {"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}},
         "Tue, 01 Dec 2026 10:00:00 GMT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderMap first = c.validators;
        // Put on the first head alone, so the check on the result's headers can tell which of the
        // two heads it was built from.
        first["X-Kind"] = "original";
        auto base = std::make_shared<StreamingHttpClient>(
            std::vector<Transfer>{cutOff(first), rest("bytes 3-5/6", c.validators)});
        auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retriesOf({1, 2}));

        const Streamed out = streamGet(*adapter, sampleRequest());

        EXPECT_EQ(out.written, "abcdef");
        ASSERT_EQ(base->callCount(), 2u);
        const Request second = base->calls()[1].request;
        // The bytes "abc" fill offsets 0 to 2, so the next one wanted is 3. The range has no end
        // because the caller set no range.
        EXPECT_EQ(second.headers.at("Range"), "bytes=3-");
        EXPECT_EQ(second.headers.at("If-Range"), c.ifRange);
        EXPECT_EQ(base->calls()[0].request.headers.count("Range"), 0u);
        // The caller asked for the whole entity and got it: the head that
        // started it describes the result, and the caller saw only that one.
        EXPECT_EQ(out.response.error.code, ErrorCode::Ok);
        EXPECT_EQ(out.response.statusCode, 200);
        EXPECT_EQ(out.response.headers.at("X-Kind"), "original");
        EXPECT_EQ(out.headsSeen, std::vector<std::int32_t>{200});
        using Progress = std::vector<std::pair<std::int64_t, std::int64_t>>;
        // Progress counts over the whole entity: 3 of 6 after the first attempt, then 3 + 3 = 6 of
        // 6. Counted per attempt, the second entry would be 3 of 3.
        EXPECT_EQ(out.progress, (Progress{{3, 6}, {6, 6}}));
    }
}

TEST(RetriesAdapterTest, AStreamThatCannotBeContinuedEndsWithTheTimedOutAttempt) {
    const HeaderMap etag = {{"ETag", "\"v1\""}};
    struct Case {
        const char* name;
        std::vector<Transfer> script;
    };
    // Rows with one transfer are given up before a second request, because the first head offers
    // nothing to continue by. Rows with two send the request and reject its answer at the head.
    // Examples: "bytes 2-4/6" starts at 2 where 3 is needed, "3-5/7" gives a length of 7 where the
    // first head gave 6, "3-6/6" names byte 6 when the last one is 5, and a Content-Length of 2
    // does not fit 5 - 3 + 1 = 3.
    const Case cases[] = {
        {"no validator", {cutOff({})}},
        {"only a weak ETag", {cutOff({{"ETag", "W/\"v1\""}})}},
        {"a content coding", {cutOff({{"ETag", "\"v1\""}, {"Content-Encoding", "gzip"}})}},
        {"a client that reports no head",
         {{200, etag, {"abc"}, TimedOut, false}}},
        {"200 instead of 206", {cutOff(etag), {200, etag, {"abcdef"}, ErrorCode::Ok}}},
        {"another ETag", {cutOff(etag), rest("bytes 3-5/6", {{"ETag", "\"v2\""}})}},
        {"a range from elsewhere", {cutOff(etag), rest("bytes 2-4/6")}},
        {"another length", {cutOff(etag), rest("bytes 3-5/7")}},
        {"no complete length", {cutOff(etag), rest("bytes 3-5/*")}},
        {"a range past the entity's end", {cutOff(etag), rest("bytes 3-6/6")}},
        {"a Content-Length other than the range's",
         {cutOff(etag),
          {206, {{"Content-Range", "bytes 3-5/6"}, {"Content-Length", "2"}}, {"de"}, ErrorCode::Ok}}},
        {"no Content-Range", {cutOff(etag), {206, etag, {"def"}, ErrorCode::Ok}}},
        {"a range in other units", {cutOff(etag), rest("items 3-5/6")}},
        {"a coded continuation", {cutOff(etag), rest("bytes 3-5/6", {{"Content-Encoding", "br"}})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script holds exactly the expected attempts: one more throws.
        auto base = std::make_shared<StreamingHttpClient>(c.script);
        // One more record than the longest script needs, so the call ends because the stream
        // cannot be continued, not because the records ran out.
        auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retriesOf({1, 2, 3}));

        const Streamed out = streamGet(*adapter, sampleRequest());

        EXPECT_EQ(base->callCount(), c.script.size());
        // Bytes of a rejected answer must not reach the caller. Passing on the full 200 in "200
        // instead of 206" would give "abcabcdef".
        EXPECT_EQ(out.written, "abc");
        // The result is the first attempt's timeout, even in rows whose second transfer ended with
        // Ok.
        EXPECT_EQ(out.response.error.code, TimedOut);
        EXPECT_EQ(out.response.statusCode, 200);
        // The message explains a rejected continuation, so it is checked only in rows that sent
        // one.
        if (c.script.size() > 1) {
            EXPECT_NE(out.response.error.message.find("the rest of the body was not resumed"),
                      std::string::npos)
                << out.response.error.message;
        }
    }
}

// A continuation accepted at its head still has to deliver exactly the bytes
// its Content-Range announced, and the whole body exactly the entity.
TEST(RetriesAdapterTest, AContinuationThatLeavesTheBodyShortOrLongIsAnError) {
    const HeaderMap etag = {{"ETag", "\"v1\""}};
    // Leaves out Content-Length, so the head gives no sign of a mismatch and the fault can only be
    // found by counting the bytes as they arrive.
    auto unsized = [](const std::string& range, std::vector<std::string> chunks) {
        return Transfer{206, {{"Content-Range", range}}, std::move(chunks), ErrorCode::Ok};
    };
    struct Case {
        const char* name;
        Transfer continuation;
        const char* written;
        const char* message;
    };
    // Offsets start at 3. "d" ends at byte 4, short of the announced range. "de" fills its own
    // range of 3-4 but leaves the six-byte entity at 5. In the padded rows byte 5 is the last one
    // allowed: "defXYZ" is trimmed to "def", and after "de" the chunk "fX" gives just "f", so "YZ"
    // is not passed on.
    const Case cases[] = {
        {"cut short", unsized("bytes 3-5/6", {"d"}), "abcd", "ended at byte 4 of 6"},
        {"a smaller range than asked", unsized("bytes 3-4/6", {"de"}), "abcde",
         "ended at byte 5 of 6"},
        {"padded in one chunk", unsized("bytes 3-5/6", {"defXYZ"}), "abcdef", "ran past byte 5"},
        {"padded by a later chunk", unsized("bytes 3-5/6", {"de", "fX", "YZ"}), "abcdef",
         "ran past byte 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto base =
            std::make_shared<StreamingHttpClient>(std::vector<Transfer>{cutOff(etag), c.continuation});
        auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retriesOf({1, 2, 3}));

        const Streamed out = streamGet(*adapter, sampleRequest());

        EXPECT_EQ(out.written, c.written);
        // The transfer itself reported Ok, so the adapter has to raise this error from its own
        // count.
        EXPECT_EQ(out.response.error.code, ErrorCode::NetworkReceiveError);
        EXPECT_NE(out.response.error.message.find(c.message), std::string::npos)
            << out.response.error.message;
        // The error is not a timeout, so the third record stays unused.
        EXPECT_EQ(base->callCount(), 2u);
    }
}

TEST(RetriesAdapterTest, AStreamContinuesAgainAfterAContinuationTimesOut) {
    const HeaderMap etag = {{"ETag", "\"v1\""}};
    HeaderMap middle = etag;
    // Announces three bytes but delivers "de" before timing out, so the next offset must follow
    // the bytes received, not the range announced.
    middle["Content-Range"] = "bytes 3-5/6";
    auto script = std::make_shared<StreamingHttpClient>(std::vector<Transfer>{
        cutOff(etag), {206, middle, {"de"}, TimedOut},
        {206, {{"Content-Range", "bytes 5-5/6"}}, {"f"}, ErrorCode::Ok}});
    auto adapter = addRetriesAdapter(NotNull<ClientPointer>(script), retriesOf({1, 2, 3}));

    const Streamed out = streamGet(*adapter, sampleRequest());

    EXPECT_EQ(out.written, "abcdef");
    ASSERT_EQ(script->callCount(), 3u);
    // The offset adds up over both attempts: 3 bytes from the first and 2 from the second give 5.
    // The final answer carries no ETag and is still accepted, as its range fits.
    EXPECT_EQ(script->calls()[2].request.headers.at("Range"), "bytes=5-");
    EXPECT_EQ(out.response.error.code, ErrorCode::Ok);
    EXPECT_EQ(out.response.statusCode, 200);
}

TEST(RetriesAdapterTest, ANothingDeliveredAttemptIsRetriedAfresh) {
    const HeaderMap etag = {{"ETag", "\"v1\""}};
    auto base = std::make_shared<StreamingHttpClient>(std::vector<Transfer>{
        {200, etag, {}, TimedOut}, {200, etag, {"abcdef"}, ErrorCode::Ok}});
    auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retriesOf({1, 2}));
    const Streamed out = streamGet(*adapter, sampleRequest());
    EXPECT_EQ(out.written, "abcdef");
    // The ETag would allow a continuation, but with nothing delivered the second attempt simply
    // asks for the whole entity again.
    EXPECT_EQ(base->calls()[1].request.headers.count("Range"), 0u);
    // Each head that starts the caller's body from its first byte.
    EXPECT_EQ(out.headsSeen, (std::vector<std::int32_t>{200, 200}));
}

// A request for a range continues after the bytes it got, within its range,
// and the result keeps the head of its first answer.
TEST(RetriesAdapterTest, ARequestWithItsOwnRangeContinuesAfterTheBytesItGot) {
    const HeaderMap etag = {{"ETag", "\"v1\""}};
    auto part = [&](const std::string& range, std::vector<std::string> chunks, ErrorCode end) {
        HeaderMap headers = etag;
        headers["Content-Range"] = range;
        return Transfer{206, headers, std::move(chunks), end};
    };
    struct Case {
        const char* name;
        const char* range;
        std::vector<Transfer> script;
        const char* continuationRange;
        const char* written;
        ErrorCode code;
    };
    // In the open range "ef" fills bytes 4 and 5, so the continuation starts at 6. In the closed
    // one it starts at 3 and keeps the end at 5, and an answer reaching to 9 is rejected. In the
    // last row the server ignored the range and sent a 200 from byte 0, so the offset counts from
    // 0 and the request is "bytes=3-", not 4 + 3.
    const Case cases[] = {
        {"open range", "bytes=4-",
         {part("bytes 4-9/10", {"ef"}, TimedOut), part("bytes 6-9/10", {"ghij"}, ErrorCode::Ok)},
         "bytes=6-", "efghij", ErrorCode::Ok},
        {"closed range", "bytes=0-5",
         {part("bytes 0-5/10", {"abc"}, TimedOut), part("bytes 3-5/10", {"def"}, ErrorCode::Ok)},
         "bytes=3-5", "abcdef", ErrorCode::Ok},
        {"a continuation past the range asked", "bytes=0-5",
         {part("bytes 0-5/10", {"abc"}, TimedOut), part("bytes 3-9/10", {"defghij"}, ErrorCode::Ok)},
         "bytes=3-5", "abc", TimedOut},
        {"the whole entity instead of the range", "bytes=4-",
         {{200, {{"ETag", "\"v1\""}, {"Content-Length", "10"}}, {"abc"}, TimedOut},
          part("bytes 3-9/10", {"defghij"}, ErrorCode::Ok)},
         "bytes=3-", "abcdefghij", ErrorCode::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto base = std::make_shared<StreamingHttpClient>(c.script);
        auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retriesOf({1, 2}));
        Request request = sampleRequest();
        request.headers["Range"] = c.range;

        const Streamed out = streamGet(*adapter, request);

        EXPECT_EQ(out.written, c.written);
        EXPECT_EQ(out.response.error.code, c.code);
        // The status comes from the first transfer, so it is 206 for the answered ranges and 200
        // where the server sent the whole entity.
        EXPECT_EQ(out.response.statusCode, c.script.front().status);
        ASSERT_EQ(base->callCount(), 2u);
        EXPECT_EQ(base->calls()[0].request.headers.at("Range"), c.range);
        EXPECT_EQ(base->calls()[1].request.headers.at("Range"), c.continuationRange);
        EXPECT_EQ(base->calls()[1].request.headers.at("If-Range"), "\"v1\"");
        EXPECT_EQ(out.headsSeen, std::vector<std::int32_t>{c.script.front().status});
    }
}

TEST(RetriesAdapterTest, ProgressReachesACallerThatDoesNotStream) {
    const HeaderMap sized = {{"Content-Length", "6"}};
    // The total of 6 has to reach the callback whether or not the client reports the head on its
    // own.
    for (bool reportsHead : {true, false}) {
        SCOPED_TRACE(reportsHead ? "client reports heads" : "client reports no head");
        auto base = std::make_shared<StreamingHttpClient>(std::vector<Transfer>{
            {200, sized, {}, TimedOut, reportsHead},
            {200, sized, {"abc", "def"}, ErrorCode::Ok, reportsHead}});
        auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retriesOf({1, 2}));
        std::vector<std::pair<std::int64_t, std::int64_t>> progress;
        Options options;
        options.progressCallback = [&](std::int64_t received, std::int64_t total) {
            progress.emplace_back(received, total);
        };

        const Response response = adapter->get(sampleRequest(), options);

        // Without a write callback the body is collected in the response, even though the adapter
        // follows the transfer for its progress.
        EXPECT_EQ(response.text, "abcdef");
        using Progress = std::vector<std::pair<std::int64_t, std::int64_t>>;
        // The timed-out attempt delivered no bytes and adds no entry here.
        EXPECT_EQ(progress, (Progress{{3, 6}, {6, 6}}));
    }
}

TEST(RetriesAdapterTest, TheCallersHeadCallbackCanStopTheStream) {
    auto base = std::make_shared<StreamingHttpClient>(
        std::vector<Transfer>{{404, {}, {"missing"}, ErrorCode::Ok}});
    auto adapter = addRetriesAdapter(NotNull<ClientPointer>(base), retriesOf({1, 2}));
    std::string written;
    Options options;
    options.writeCallback = [&](std::string chunk) { written += chunk; };
    // Returns false for the scripted 404, which asks for the transfer to stop before its body.
    options.headCallback = [](std::int32_t status, const HeaderMap&) { return status == 200; };

    const Response response = adapter->get(sampleRequest(), options);

    // A stop by the caller counts as a cancellation, so the second record is not tried and
    // "missing" is not written.
    EXPECT_EQ(response.error.code, ErrorCode::RequestCancelled);
    EXPECT_EQ(written, "");
    EXPECT_EQ(base->callCount(), 1u);
}

}  // namespace
}  // namespace Velgar::Networking
