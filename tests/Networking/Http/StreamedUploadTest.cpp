// Request bodies streamed from Options::readCallback, on the wire against the
// loopback server: the body arrives byte for byte (with its length, or
// chunked without one), upload progress reaches the whole count, a 307 sends
// the body again only with a rewind, and a callback that throws or overfills
// its buffer ends the call with its exception.
#include <Networking/Http/HttpClient.h>

#include <Support/EchoReport.h>
#include <Support/RequestFor.h>
#include <Support/StreamedSource.h>
#include <Support/TestServer.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LoopbackClient.h"

namespace Velgar::Networking {
namespace {

using Testing::parseEchoReport;
using Testing::patternBytes;
using Testing::requestFor;
using Testing::StreamedSource;

// The base class supplies client and options. GoogleTest builds the fixture anew for each test, so
// the server's request count and changes made to options do not carry over.
class StreamedUploadTest : public Testing::LoopbackClientTest {
protected:
    Testing::TestServer server;
};

TEST_F(StreamedUploadTest, BodyArrivesWhole) {
    struct Case {
        const char* method;
        std::size_t size;
        std::size_t piece;
        bool withLength;
    };
    // Covers bodies with and without a length, for several methods. The larger ones are 3 << 20 =
    // 3145728 bytes. Some sizes are no multiple of the piece: 128 pieces of 777 make 99456 of the
    // 100000 bytes, with 544 left over.
    const Case cases[] = {
        {"POST", 100000, 4096, true},
        {"POST", 100000, 777, false},
        {"PUT", 3u << 20, 65536, true},
        {"PUT", 3u << 20, 1000, false},
        {"PATCH", 1, 1, true},
        {"PATCH", 5000, 5000, false},
        {"DELETE", 5000, 5000, true},
        // An empty body still announces its length.
        {"PUT", 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.size) +
                     (c.withLength ? " with length" : " chunked"));
        StreamedSource source(patternBytes(c.size), c.piece);
        // A copy for each case, so that the callbacks of one source are not still attached when
        // the next case runs.
        Options streamed = options;
        source.attach(streamed, c.withLength, false);
        // The string given is not sent when the body is streamed.
        const Response response =
            std::string(c.method) == "POST"
                ? client->post(requestFor(server.url("/echo")), std::string("ignored"), streamed)
                : client->send(requestFor(server.url("/echo")), c.method, "ignored", streamed);
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        const Testing::EchoReport echo = parseEchoReport(response.text);
        EXPECT_EQ(echo.method, c.method);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both bodies on a failure, up
        // to 3 MiB each.
        EXPECT_TRUE(echo.body == source.body) << "body of " << echo.body.size() << " bytes";
        if (c.withLength) {
            // Length and chunked framing exclude each other in HTTP/1.1, so both branches check
            // that the other header is absent.
            EXPECT_EQ(echo.header("Content-Length"), std::to_string(c.size));
            EXPECT_FALSE(echo.hasHeader("Transfer-Encoding"));
        } else {
            EXPECT_EQ(echo.header("Transfer-Encoding"), "chunked");
            EXPECT_FALSE(echo.hasHeader("Content-Length"));
        }
        // None, not even libcurl's default for a POST.
        EXPECT_FALSE(echo.hasHeader("Content-Type"));
        if (c.withLength) {  // a chunked count includes the chunks' framing
            EXPECT_EQ(response.transferInfo.uploadedBytes, static_cast<std::int64_t>(c.size));
        }
    }
}

TEST_F(StreamedUploadTest, GetAndHeadSendNoBody) {
    StreamedSource source(patternBytes(1000), 1000);
    // Attached to the options both calls share, so GET and HEAD are each offered a body that they
    // must not send.
    source.attach(options, true, false);
    const Response got = client->get(requestFor(server.url("/echo")), options);
    ASSERT_EQ(got.error.code, ErrorCode::Ok) << got.error.message;
    EXPECT_EQ(parseEchoReport(got.text).body, "");
    EXPECT_EQ(client->head(requestFor(server.url("/echo")), options).error.code, ErrorCode::Ok);
    // Still at the start after both calls: the source was not even read, which a check of the
    // echoed body alone would not show.
    EXPECT_EQ(source.position, 0u);
}

TEST_F(StreamedUploadTest, UploadProgressReachesTheTotal) {
    for (const bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "with length" : "chunked");
        constexpr std::size_t size = 2u << 20;
        StreamedSource source(patternBytes(size), 16384);
        Options streamed = options;
        source.attach(streamed, withLength, false);
        // A zero interval lets reports through in quick succession, so the checks on their order
        // have something to work on.
        streamed.progressInterval = std::chrono::milliseconds(0);
        std::vector<std::pair<std::int64_t, std::int64_t>> reports;
        streamed.uploadProgressCallback = [&](std::int64_t sent, std::int64_t total) {
            reports.emplace_back(sent, total);
        };
        const Response response =
            client->send(requestFor(server.url("/echo")), "PUT", "", streamed);
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        ASSERT_FALSE(reports.empty());
        // Without a length the total is unknown and is given as -1 in all reports, the last one
        // included.
        const std::int64_t total = withLength ? static_cast<std::int64_t>(size) : -1;
        // The sent figure ends at the body's own size, 2 << 20 = 2097152, in the chunked round
        // too: unlike uploadedBytes, it leaves out the framing.
        EXPECT_EQ(reports.back(), std::make_pair(static_cast<std::int64_t>(size), total));
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].second, total);
            if (i > 0) {
                // Strictly greater: a figure must not be reported twice, nor may the count fall
                // back.
                EXPECT_GT(reports[i].first, reports[i - 1].first);
            }
        }
    }
}

TEST_F(StreamedUploadTest, UploadProgressOfAStringBody) {
    const std::string body = patternBytes(300000);
    std::pair<std::int64_t, std::int64_t> last{0, 0};
    options.uploadProgressCallback = [&](std::int64_t sent, std::int64_t total) {
        // Keeps only the latest report. The interval is the one options came with, so how many
        // reports arrive is not fixed, but the last must be the whole body.
        last = {sent, total};
    };
    const Response response = client->post(requestFor(server.url("/echo")), body, options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_EQ(last, std::make_pair(std::int64_t{300000}, std::int64_t{300000}));
}

// A 307 or 308 keeps method and body: the body goes out again only once
// rewound. A 303 drops it, so no rewind is needed.
TEST_F(StreamedUploadTest, RedirectResendsTheBodyOnlyWhenRewound) {
    struct Case {
        int status;
        bool rewindable;
        int expectedStatus;
        ErrorCode expectedError;
        int expectedRewinds;
    };
    // With no way to rewind, a 307 or 308 ends the call at the redirect: the answer keeps its
    // status 307 or 308 beside the error. A 303 succeeds with no rewind, as the next request has
    // no body.
    const Case cases[] = {
        {307, true, 200, ErrorCode::Ok, 1},
        {308, true, 200, ErrorCode::Ok, 1},
        {307, false, 307, ErrorCode::NetworkSendFailure, 0},
        {308, false, 308, ErrorCode::NetworkSendFailure, 0},
        {303, false, 200, ErrorCode::Ok, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.rewindable ? " rewindable" : " one pass"));
        StreamedSource source(patternBytes(200000), 8192);
        Options streamed = options;
        source.attach(streamed, true, c.rewindable);
        const Response response = client->send(
            requestFor(server.url("/redirect-to?url=/echo&status=" + std::to_string(c.status))),
            "PUT", "", streamed);
        EXPECT_EQ(response.statusCode, c.expectedStatus);
        EXPECT_EQ(response.error.code, c.expectedError) << response.error.message;
        // One redirect needs exactly one rewind; a second would mean the source was reset without
        // need.
        EXPECT_EQ(source.rewinds, c.expectedRewinds);
        if (c.expectedError != ErrorCode::Ok) {
            EXPECT_NE(response.error.message.find("rewindCallback"), std::string::npos)
                << response.error.message;
            EXPECT_EQ(response.error.transportCode, 65);  // CURLE_SEND_FAIL_REWIND
            // The answer here is the redirect itself, so there is no echo report to parse.
            continue;
        }
        const Testing::EchoReport echo = parseEchoReport(response.text);
        // After a 303 the client follows with GET, so the echo must show neither the PUT nor its
        // body.
        if (c.status == 303) {
            EXPECT_EQ(echo.method, "GET");
            EXPECT_EQ(echo.body, "");
        } else {
            EXPECT_EQ(echo.method, "PUT");
            EXPECT_TRUE(echo.body == source.body);
        }
    }
}

TEST_F(StreamedUploadTest, FailedRewindEndsTheCall) {
    StreamedSource source(patternBytes(1000), 1000);
    source.attach(options, true, false);
    // Set after attach(), which was told that the source cannot rewind. A callback that exists but
    // returns false gives the same error code as a missing one; only the message tells them apart.
    options.rewindCallback = [] { return false; };
    const Response response = client->send(
        requestFor(server.url("/redirect-to?url=/echo&status=307")), "PUT", "", options);
    EXPECT_EQ(response.statusCode, 307);
    EXPECT_EQ(response.error.code, ErrorCode::NetworkSendFailure);
    EXPECT_NE(response.error.message.find("rewindCallback failed"), std::string::npos)
        << response.error.message;
}

TEST_F(StreamedUploadTest, ReadCallbackFaultsLeaveTheCall) {
    // Must be more than one buffer holds, or the first call would deliver the whole body and the
    // throwing second one would never come.
    options.readLength = 100000;
    int calls = 0;
    options.readCallback = [&](char* buffer, std::size_t size) -> std::size_t {
        // The first call fills the buffer and the second throws, so the fault strikes in the
        // middle of a body that is already on its way.
        if (++calls > 1) {
            throw std::runtime_error("disk gone");
        }
        std::fill(buffer, buffer + size, 'x');
        return size;
    };
    try {
        client->send(requestFor(server.url("/echo")), "PUT", "", options);
        // Reached only if send() returned normally. FAIL() reports through GoogleTest and throws
        // no runtime_error by default, so the handler below does not swallow it.
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "disk gone");
    }
    // Once it has thrown, the callback must not be asked for more data.
    EXPECT_EQ(calls, 2);

    // Claims one byte more than the buffer can hold. The count is rejected with length_error
    // instead of being used to read past the end.
    options.readCallback = [](char*, std::size_t size) { return size + 1; };
    EXPECT_THROW(client->post(requestFor(server.url("/echo")), std::string(), options),
                 std::length_error);

    // The client serves the next call as ever.
    const Response after = client->get(requestFor(server.url("/echo")), Options());
    EXPECT_EQ(after.error.code, ErrorCode::Ok) << after.error.message;
}

// Parts of a form read as it goes out: from a file, announced with its name,
// and from a callback, with or without a length; beside an inline one.
TEST_F(StreamedUploadTest, MultipartPartsFromAFileAndACallback) {
    // A writable array, since mkstemp puts the chosen name in place of the X characters.
    char path[] = "/tmp/orb-part-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    // The length 3 keeps the zero byte in the content, 200003 bytes in all. A file part handled as
    // zero-terminated text would arrive as just "a".
    const std::string fileBytes = std::string("a\0b", 3) + patternBytes(200000);
    ASSERT_EQ(write(descriptor, fileBytes.data(), fileBytes.size()),
              static_cast<ssize_t>(fileBytes.size()));
    // Closed before the requests, which open the file again through its path.
    close(descriptor);
    for (const bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "with length" : "unknown length");
        StreamedSource source(patternBytes(70000), 3000);
        // Only a carrier for the callback and its length, which move to the third part below. The
        // call itself gets the fixture's options, so the callback feeds that part and not the
        // whole body.
        Options streamed;
        source.attach(streamed, withLength, false);
        std::vector<MultipartPart> parts(3);
        parts[0].name = "inline";
        parts[0].value = "v";
        parts[1].name = "file";
        parts[1].contentType = "application/octet-stream";
        parts[1].filePath = path;
        parts[2].name = "stream";
        parts[2].readCallback = streamed.readCallback;
        parts[2].readLength = streamed.readLength;
        const Response response = client->post(requestFor(server.url("/echo")), parts, options);
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        const Testing::EchoReport echo = parseEchoReport(response.text);
        ASSERT_EQ(echo.parts.size(), 3u);
        EXPECT_EQ(echo.parts[0].content, "v");
        // Only the last component of the path is announced, not the directory it lies in.
        EXPECT_EQ(echo.parts[1].filename, std::string(path).substr(5));  // after "/tmp/"
        EXPECT_EQ(echo.parts[1].contentType, "application/octet-stream");
        EXPECT_TRUE(echo.parts[1].content == fileBytes);
        EXPECT_TRUE(echo.parts[2].content == source.body);
    }
    // Removed only after both rounds, because each reads the file anew.
    std::remove(path);

    std::vector<MultipartPart> missing(1);
    missing[0].name = "file";
    missing[0].filePath = "/nonexistent/part";
    const Response refused = client->post(requestFor(server.url("/echo")), missing, options);
    // A file that cannot be read is found out before anything is sent, hence NotPerformed and not
    // a send failure.
    EXPECT_EQ(refused.error.code, ErrorCode::NotPerformed);
    EXPECT_NE(refused.error.message.find("cannot read the file"), std::string::npos)
        << refused.error.message;
    // One request for each round of the loop; the refused form added none.
    EXPECT_EQ(server.requestCount(), 2u);
}

}  // namespace
}  // namespace Velgar::Networking
