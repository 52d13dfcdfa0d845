// The library's clients as a host uses them: the factory, the stub, and the
// four operations of the network client against a loopback server.
#include <Networking/Http/HttpClient.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <Support/EchoReport.h>
#include <Support/RawServer.h>
#include <Support/TestServer.h>

#include "LoopbackClient.h"

namespace {

using namespace Velgar::Networking;
using Velgar::Testing::EchoReport;
using Velgar::Testing::parseEchoReport;
using Velgar::Testing::RawServer;
using Velgar::Testing::TestServer;

using Velgar::Testing::LoopbackClientTest;
using Velgar::Testing::requestFor;

// Options whose callables record that they were called.
struct WatchedOptions {
    // One total for all three callables. It is atomic, so a call from another thread would be
    // counted correctly as well.
    std::atomic<int> calls{0};
    Options options;
    WatchedOptions() {
        // The callables capture this, so the object has to stay where it was built; the atomic
        // member already rules out copying it. Returning false lets a transfer run on, so watching
        // does not change its result.
        options.isCancelled = [this] { ++calls; return false; };
        options.progressCallback = [this](std::int64_t, std::int64_t) { ++calls; };
        options.writeCallback = [this](std::string) { ++calls; };
    }
};

TEST(HttpClientFactory, UnknownTypeThrows) {
    // Caught by hand because the text of the exception is checked too, while EXPECT_THROW looks at
    // the type alone. If nothing is thrown, FAIL ends the test at once.
    try {
        createHttpClient(static_cast<HttpClientType>(2));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unknown HttpClientType provided");
    }
    EXPECT_THROW(createHttpClient(static_cast<HttpClientType>(-1)), std::runtime_error);
}

TEST(StubHttpClient, AnswersEveryOperationWithAnEmptyOkResponseAndCallsNothing) {
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Stub);
    // A real listener stands behind the URL, so a connection opened by the stub would show in its
    // count.
    RawServer server(RawServer::Mode::EchoRawHead);
    WatchedOptions watched;
    const Request request = requestFor(server.url("/"));
    // Both post overloads are covered, the multipart and the plain body. The last entry has a
    // default Request: the stub accepts it, where the network client answers NotPerformed.
    const std::vector<Response> responses = {
        client->get(request, watched.options),
        client->head(request, watched.options),
        client->post(request, std::vector<MultipartPart>{{"a", "b", ""}}, watched.options),
        client->post(request, std::string("body"), watched.options),
        client->get(Request(), watched.options),
    };
    for (const Response& response : responses) {
        EXPECT_EQ(response.statusCode, 0);
        EXPECT_EQ(response.error.code, ErrorCode::Ok);
        EXPECT_TRUE(response.error.message.empty());
        EXPECT_TRUE(response.text.empty());
        EXPECT_TRUE(response.headers.empty());
        EXPECT_TRUE(response.cookies.empty());
        EXPECT_TRUE(response.statusLine.empty());
        EXPECT_TRUE(response.reason.empty());
    }
    EXPECT_EQ(watched.calls, 0);
    EXPECT_EQ(server.connectionCount(), 0u);
}

// Adds the echo server to the client and options of the base class. The tests build their requests
// with requestFor, or by hand where the URL itself is what they check.
class CprHttpClientTest : public LoopbackClientTest {
protected:
    TestServer server;
};

TEST_F(CprHttpClientTest, InvalidUrlIsNotPerformedWithoutSocketOrCallback) {
    RawServer raw(RawServer::Mode::EchoRawHead);
    Url withPasswordOnly(raw.url("/"));
    // A password without a user name makes the URL invalid although host and port are right. Since
    // it points at the raw server, a wrongly started transfer would be counted there.
    withPasswordOnly.setUserInfo({"", "secret"});
    ASSERT_FALSE(withPasswordOnly.isValid());
    Request passwordOnly;
    passwordOnly.url = withPasswordOnly;

    WatchedOptions watched;
    // Two invalid requests through four operations give eight answers, all of which must be the
    // same refusal. The default Request covers the URL that was not set.
    for (const Request& request : {Request(), passwordOnly}) {
        for (const Response& response :
             {client->get(request, watched.options), client->head(request, watched.options),
              client->post(request, std::string("x"), watched.options),
              client->post(request, std::vector<MultipartPart>{}, watched.options)}) {
            EXPECT_EQ(response.statusCode, 0);
            EXPECT_EQ(response.error.code, ErrorCode::NotPerformed);
            EXPECT_EQ(response.error.message, "the request URL is not valid");
            EXPECT_TRUE(response.text.empty());
        }
    }
    // No callable runs for any of the eight calls, not even the cancellation poll, so the refusal
    // comes before the transfer machinery starts.
    EXPECT_EQ(watched.calls, 0);
    EXPECT_EQ(raw.connectionCount(), 0u);
}

TEST_F(CprHttpClientTest, GetReturnsStatusHeadersAndBody) {
    const Response response = client->get(requestFor(server.url("/echo/get")), options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_TRUE(response.error.message.empty());
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.reason, "OK");
    EXPECT_EQ(response.headers.at("content-type"), "text/plain");
    const EchoReport echo = parseEchoReport(response.text);
    EXPECT_EQ(echo.method, "GET");
    EXPECT_EQ(echo.target, "/echo/get");
}

TEST_F(CprHttpClientTest, HeadReturnsHeadersWithoutBody) {
    const Response response = client->head(requestFor(server.url("/bytes/5000")), options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_EQ(response.statusCode, 200);
    // The length describes the body that a GET would have brought, so it stays at 5000 while text
    // is empty.
    EXPECT_EQ(response.headers.at("Content-Length"), "5000");
    EXPECT_TRUE(response.text.empty());
}

TEST_F(CprHttpClientTest, PostSendsTheBodyByteForByte) {
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    // Counted out: 8 for "line one", 2 for the line break, 14 for the rest up to "end", so 24. The
    // space after \xff also keeps the escape from swallowing the e.
    const std::string body("line one\r\nbinary \0 \xff end", 24);
    Request request = requestFor(server.url("/echo"));
    request.headers["Content-Type"] = "application/octet-stream";
    const Response response = client->post(request, body, options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    const EchoReport echo = parseEchoReport(response.text);
    EXPECT_EQ(echo.method, "POST");
    EXPECT_EQ(echo.body, body);
    EXPECT_EQ(echo.header("Content-Type"), "application/octet-stream");
    // The length must be the real 24 bytes and not the 17 that come before the zero byte.
    EXPECT_EQ(echo.header("Content-Length"), std::to_string(body.size()));
}

TEST_F(CprHttpClientTest, PostWithoutContentTypeGetsTheTransportDefault) {
    const Response response =
        client->post(requestFor(server.url("/echo")), std::string("a=1"), options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    // This is libcurl's own default for a post body. A caller who sends something else has to set
    // Content-Type, as the test above does.
    EXPECT_EQ(parseEchoReport(response.text).header("Content-Type"),
              "application/x-www-form-urlencoded");
}

TEST_F(CprHttpClientTest, MultipartPostSendsPartsInOrderBinarySafe) {
    // Five bytes: a, zero, b, zero and 0xfe. The explicit count keeps what follows the first zero.
    const std::string binary("a\0b\0\xfe", 5);
    // The name zeta appears twice with alpha in between, so a container that sorts or merges names
    // would fail the comparison by position.
    const std::vector<MultipartPart> parts = {
        {"zeta", "first", ""},
        {"alpha", binary, "application/octet-stream"},
        {"zeta", "third", "text/plain"},
    };
    const Response response = client->post(requestFor(server.url("/echo")), parts, options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    const EchoReport echo = parseEchoReport(response.text);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    // The boundary after it varies and is left unchecked.
    EXPECT_EQ(echo.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    ASSERT_EQ(echo.parts.size(), 3u);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(echo.parts[i].name, parts[i].name);
        EXPECT_EQ(echo.parts[i].content, parts[i].value);
        // The first part has no content type and must arrive without one.
        EXPECT_EQ(echo.parts[i].contentType, parts[i].contentType);
        // Without a file name the server sees form fields and no file uploads.
        EXPECT_EQ(echo.parts[i].filename, "");
    }
}

TEST_F(CprHttpClientTest, HttpErrorStatusIsNoTransportError) {
    struct Case {
        std::string path;
        int status;
        std::string statusLine;
        std::string reason;
    };
    // A 404 or 500 is a completed transfer, so the error stays Ok and the body is kept. Callers
    // have to look at statusCode as well as at the error. The reason is what follows the code in
    // the status line.
    for (const Case& c : std::vector<Case>{
             {"/status/404", 404, "HTTP/1.1 404 Not Found", "Not Found"},
             {"/status/500", 500, "HTTP/1.1 500 Internal Server Error", "Internal Server Error"},
         }) {
        const Response response = client->get(requestFor(server.url(c.path)), options);
        EXPECT_EQ(response.error.code, ErrorCode::Ok) << c.path;
        EXPECT_TRUE(response.error.message.empty()) << c.path;
        EXPECT_EQ(response.statusCode, c.status) << c.path;
        EXPECT_EQ(response.statusLine, c.statusLine) << c.path;
        EXPECT_EQ(response.reason, c.reason) << c.path;
        EXPECT_EQ(response.text, "status " + std::to_string(c.status)) << c.path;
    }
}

TEST_F(CprHttpClientTest, OneClientServesSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Sized before any thread starts, so the vector doesn't reallocate and each thread writes to
    // its own element without a lock.
    std::vector<std::string> targets(4);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // The index is captured by value, since the loop variable moves on while the thread runs.
        // The thread also uses its own Options, so the client and the server are what the threads
        // share.
        threads.emplace_back([this, i, &targets] {
            const Options own;
            const Response response =
                client->get(requestFor(server.url("/echo/" + std::to_string(i))), own);
            targets[i] = parseEchoReport(response.text).target;
        });
    }
    // The joins must come before the results are read; they make the writes of the threads visible
    // here.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(targets[i], "/echo/" + std::to_string(i));
    }
}

}  // namespace
