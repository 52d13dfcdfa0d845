// A large streamed body whose first attempt stalls, through both retrying
// adapters over the real client: the rest comes by a range request and the
// caller's callback gets every byte once, or, when the server ignores Range,
// the call ends with what the first attempt delivered. Servers that continue
// the body wrongly, or close before its end, and requests for a range.
#include <Networking/Adapters/Adapters.h>

#include <Support/ScriptedServer.h>
#include <Support/TestServer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Velgar::Networking {
namespace {

using Velgar::Testing::headerOf;
using Velgar::Testing::patternBytes;
using Velgar::Testing::ScriptedServer;
using ClientPointer = std::shared_ptr<IHttpClient>;

constexpr std::size_t bodySize = 4u << 20;
// The first attempt delivers 1048576 of the 4194304 bytes, which leaves 3145728 for the
// continuation.
constexpr std::size_t stallAt = 1u << 20;

struct RetryingAdapter {
    const char* name;
    // Called once for each server a test sets up, so no adapter state passes from one case to the
    // next.
    std::function<ClientPointer(ClientPointer)> wrap;
    // The caller's limit on each attempt; the retries adapter sets its own.
    std::chrono::seconds timeout;
};

// Built on the first call and shared by the tests through a const reference; only the wrap
// functions make anything new after that.
const std::vector<RetryingAdapter>& retryingAdapters() {
    static const std::vector<RetryingAdapter> adapters = {
        {"retries adapter",
         [](ClientPointer client) {
             // The first limit cuts off the stalled attempt after a second; the second leaves
             // ample time for the remaining 3 MiB.
             return addRetriesAdapter(NotNull(client), {{std::chrono::seconds(1), nullptr},
                                                        {std::chrono::seconds(20), nullptr}});
         },
         std::chrono::seconds(20)},
        {"retry policy adapter",
         [](ClientPointer client) {
             // No attempt limits are given to this adapter, so it is the caller's two seconds that
             // end the stalled attempt.
             RetryPolicy policy;
             // No pause between attempts, which keeps the test as short as its time-out.
             policy.initialDelay = std::chrono::milliseconds(0);
             return addRetryPolicyAdapter(NotNull(client), policy);
         },
         std::chrono::seconds(2)},
    };
    return adapters;
}

// Holds what the callbacks saw apart from the response, because a streamed body is judged by the
// bytes handed to the caller and by the order of the progress reports.
struct Streamed {
    std::string written;
    std::int64_t lastReceived = 0;
    // Once set it stays set, so a single step back anywhere in the download is enough to fail the
    // check.
    bool progressWentBack = false;
    Response response;
};

// Runs one blocking GET. The callbacks refer to the local result, so they may run only until get
// returns. An empty range means the request carries no Range header of its own.
Streamed download(IHttpClient& client, const std::string& url, std::chrono::seconds timeout,
                  const std::string& range = "") {
    Streamed out;
    Request request;
    request.url = Url(url);
    if (!range.empty()) {
        request.headers["Range"] = range;
    }
    Options options;
    options.timeout = timeout;
    // Every report, so that the continuation's show where it starts.
    options.progressInterval = std::chrono::milliseconds(0);
    options.writeCallback = [&](std::string chunk) { out.written += chunk; };
    options.progressCallback = [&](std::int64_t received, std::int64_t) {
        // The comparison comes before lastReceived is updated, as it needs the previous report. A
        // continuation that counted from zero would report, say, 16384 after 1048576 and set the
        // flag; an equal value does not.
        out.progressWentBack = out.progressWentBack || received < out.lastReceived;
        out.lastReceived = received;
    };
    out.response = client.get(request, options);
    return out;
}

// Both attempts describe the same entity, with one ETag and the same bytes, so the second can be
// joined to the first. The flags choose whether the answer stalls and whether the server honours
// Range.
ScriptedServer::Answer entity(bool stalls, bool ranges) {
    ScriptedServer::Answer answer{200, {{"ETag", "\"big-1\""}}, patternBytes(bodySize)};
    // npos stands for no stall: the body is sent to its end.
    answer.stallAfter = stalls ? stallAt : std::string::npos;
    answer.ranges = ranges;
    return answer;
}

TEST(StreamingRetriesEndToEndTest, AStalledBodyArrivesWholeThroughARangeRequest) {
    for (const RetryingAdapter& adapter : retryingAdapters()) {
        SCOPED_TRACE(adapter.name);
        ScriptedServer server({entity(true, true), entity(false, true)});
        const ClientPointer client = adapter.wrap(createHttpClient(HttpClientType::Cpr));

        const Streamed out = download(*client, server.url("/big"), adapter.timeout);

        ASSERT_EQ(out.response.error.code, ErrorCode::Ok) << out.response.error.message;
        // The caller sees the status of the request it made, not that of the range request which
        // brought the rest.
        EXPECT_EQ(out.response.statusCode, 200);
        EXPECT_EQ(out.written.size(), bodySize);
        // Equal sizes alone would not show a piece repeated or out of place, so the content is
        // compared as well, without printing 4 MiB on failure.
        EXPECT_TRUE(out.written == patternBytes(bodySize));
        // A value above stallAt shows that the continuation's reports count from the start of the
        // entity. The last report need not equal the full size, so only the upper bound is
        // checked.
        EXPECT_GT(out.lastReceived, static_cast<std::int64_t>(stallAt));
        EXPECT_LE(out.lastReceived, static_cast<std::int64_t>(bodySize));
        EXPECT_FALSE(out.progressWentBack);
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(headerOf(requests[0], "Range"), "");
        // Positions in Range count from zero, so after 1048576 bytes the next one wanted is number
        // 1048576.
        EXPECT_EQ(headerOf(requests[1], "Range"), "bytes=" + std::to_string(stallAt) + "-");
        // If-Range makes the rest conditional on the entity still having this tag; with a changed
        // entity a server answers with the whole of the new one instead of a part that would not
        // fit.
        EXPECT_EQ(headerOf(requests[1], "If-Range"), "\"big-1\"");
    }
}

TEST(StreamingRetriesEndToEndTest, AServerThatIgnoresRangeLeavesTheFirstAttemptsBytes) {
    for (const RetryingAdapter& adapter : retryingAdapters()) {
        SCOPED_TRACE(adapter.name);
        ScriptedServer server({entity(true, false), entity(false, false)});
        const ClientPointer client = adapter.wrap(createHttpClient(HttpClientType::Cpr));

        const Streamed out = download(*client, server.url("/big"), adapter.timeout);

        // The error is the first attempt's time-out; the failed continuation does not replace it.
        EXPECT_EQ(out.response.error.code, ErrorCode::OperationTimedOut);
        EXPECT_EQ(out.written.size(), stallAt);
        // Had the second answer's body been passed on, the start of the entity would have reached
        // the caller twice.
        EXPECT_TRUE(out.written == patternBytes(bodySize).substr(0, stallAt));
        // The second attempt's 200 was refused at its head.
        EXPECT_EQ(server.requests().size(), 2u);
    }
}

// A continuation whose Content-Range passes its head but whose body, ended by
// the server's close (no Content-Length), is not the rest of the entity; or
// whose Content-Range does not name the entity's length.
TEST(StreamingRetriesEndToEndTest, AContinuationThatDoesNotCompleteTheEntityIsAnError) {
    const std::string body = patternBytes(bodySize);
    // The last position is inclusive, hence the minus one: bytes 1048576-4194303, to which each
    // case adds its own complete length.
    const std::string range = "Content-Range: bytes " + std::to_string(stallAt) + "-" +
                              std::to_string(bodySize - 1);
    // The tag matches the first answer's, so a refusal can only come from the Content-Range or
    // from the number of bytes that follow.
    auto closeDelimited = [](const std::string& fields, const std::string& rest) {
        ScriptedServer::Answer answer;
        answer.raw = "HTTP/1.1 206 Partial Content\r\nConnection: close\r\nETag: \"big-1\"\r\n" +
                     fields + "\r\n\r\n" + rest;
        return answer;
    };
    struct Case {
        const char* name;
        ScriptedServer::Answer continuation;
        // How many bytes the caller's callback should have received by the time the call fails.
        std::size_t written;
    };
    // The first two pass at the head, so their bytes flow until the fault shows: 1048576 + 1000 =
    // 1049576 when cut short, and 4194304 when padded, with the seven extra bytes held back. The
    // last two are refused at the head, which leaves the first attempt's 1048576.
    const Case cases[] = {
        {"cut short", closeDelimited(range + "/" + std::to_string(bodySize), body.substr(stallAt, 1000)),
         stallAt + 1000},
        {"padded", closeDelimited(range + "/" + std::to_string(bodySize), body.substr(stallAt) + "PADDING"),
         bodySize},
        {"no complete length", closeDelimited(range + "/*", body.substr(stallAt)), stallAt},
        {"another complete length",
         closeDelimited(range + "/" + std::to_string(bodySize + 1), body.substr(stallAt)), stallAt},
    };
    for (const RetryingAdapter& adapter : retryingAdapters()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(adapter.name) + ", " + c.name);
            ScriptedServer server({entity(true, true), c.continuation});
            const ClientPointer client = adapter.wrap(createHttpClient(HttpClientType::Cpr));

            const Streamed out = download(*client, server.url("/big"), adapter.timeout);

            // Which error it is stays open, since the cases fail at different points; what matters
            // is that a wrong body never ends as Ok.
            EXPECT_NE(out.response.error.code, ErrorCode::Ok);
            EXPECT_FALSE(out.response.error.message.empty());
            EXPECT_EQ(out.written.size(), c.written);
            // Whatever the count, the bytes handed over must be a true beginning of the entity.
            EXPECT_TRUE(out.written == body.substr(0, out.written.size()));
            // A lower bound, because an adapter may try again after the bad continuation.
            EXPECT_GE(server.requests().size(), 2u);
        }
    }
}

// libcurl ends a body that stops before its Content-Length with its own
// CURLE_PARTIAL_FILE: the policy adapter resumes it as a receive failure.
TEST(StreamingRetriesEndToEndTest, ABodyCutShortByTheServersCloseIsResumed) {
    const std::string body = patternBytes(bodySize);
    ScriptedServer::Answer cut;
    // The head promises 4194304 bytes but only 1048576 follow before the close.
    cut.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\nETag: \"big-1\"\r\nContent-Length: " +
              std::to_string(bodySize) + "\r\n\r\n" + body.substr(0, stallAt);
    ScriptedServer server({cut, entity(false, true)});
    RetryPolicy policy;
    policy.initialDelay = std::chrono::milliseconds(0);
    const ClientPointer client =
        addRetryPolicyAdapter(NotNull<ClientPointer>(createHttpClient(HttpClientType::Cpr)), policy);

    // The limit is generous so that the close, not a time-out, ends the first attempt.
    const Streamed out = download(*client, server.url("/big"), std::chrono::seconds(20));

    ASSERT_EQ(out.response.error.code, ErrorCode::Ok) << out.response.error.message;
    EXPECT_EQ(out.response.statusCode, 200);
    EXPECT_EQ(out.written.size(), bodySize);
    EXPECT_TRUE(out.written == body);
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(headerOf(requests[1], "Range"), "bytes=" + std::to_string(stallAt) + "-");
}

// The resumed position is the caller's own start plus the bytes already received, not the bytes
// alone.
TEST(StreamingRetriesEndToEndTest, ARequestWithItsOwnRangeResumesAfterTheBytesItGot) {
    constexpr std::size_t start = 100000;
    // 4194304 - 100000 = 4094304 bytes are due to the caller.
    const std::string wanted = patternBytes(bodySize).substr(start);
    for (const RetryingAdapter& adapter : retryingAdapters()) {
        SCOPED_TRACE(adapter.name);
        ScriptedServer server({entity(true, true), entity(false, true)});
        const ClientPointer client = adapter.wrap(createHttpClient(HttpClientType::Cpr));

        const Streamed out = download(*client, server.url("/big"), adapter.timeout,
                                      "bytes=" + std::to_string(start) + "-");

        ASSERT_EQ(out.response.error.code, ErrorCode::Ok) << out.response.error.message;
        // The caller asked for a part, so 206 is the right status here, unlike for a whole entity
        // put together from two attempts.
        EXPECT_EQ(out.response.statusCode, 206);
        EXPECT_EQ(out.written.size(), wanted.size());
        EXPECT_TRUE(out.written == wanted);
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        // 100000 + 1048576 gives bytes=1148576-. Leaving out the caller's start would ask again
        // for bytes it already has.
        EXPECT_EQ(headerOf(requests[1], "Range"), "bytes=" + std::to_string(start + stallAt) + "-");
        EXPECT_EQ(headerOf(requests[1], "If-Range"), "\"big-1\"");
    }
}

}  // namespace
}  // namespace Velgar::Networking
