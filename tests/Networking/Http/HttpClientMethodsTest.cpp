// Every HTTP method on the wire, byte for byte on a recording server: the
// request line, the body and its Content-Length, and what each redirect
// status makes of them on the next hop.
#include <Networking/Http/HttpClient.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Support/RawServer.h>

#include "LoopbackClient.h"

namespace {

using namespace Velgar::Networking;
using Velgar::Testing::bodyOf;
using Velgar::Testing::headLines;
using Velgar::Testing::linesStartingWith;
using Velgar::Testing::RawServer;
using Velgar::Testing::requestFor;

// Sends requests with many methods to servers that record the raw bytes, then compares the request
// line, Content-Length and body with what was asked for. A RawServer takes a function that builds
// each answer; its index argument lets the redirect tests answer the first request with a redirect
// and the next with this plain 200. Methods that are not a token must leave the recording empty.
// The stub client is held to that same refusal but otherwise answers without a server.
std::string okAnswer(const std::string&, std::size_t) {
    return "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
}

class MethodsTest : public Velgar::Testing::LoopbackClientTest {
protected:
    // GoogleTest builds a new fixture for each test, so the recording starts empty in every one.
    RawServer recording{okAnswer};
};

TEST_F(MethodsTest, AnyTokenMethodIsSentWithItsBodyAsIs) {
    struct Case {
        std::string method;
        std::string body;
        std::string contentLength;  // "" when none may be sent
    };
    // With an empty body, PUT, PATCH and POST still announce a length of 0, while GET, DELETE,
    // OPTIONS and PURGE send no length field at all. A body changes that for DELETE: "gone" gives
    // 4. Lengths count bytes, so the NUL in "a\0b" is one of 3.
    const std::vector<Case> cases = {
        {"GET", "", ""},
        {"DELETE", "", ""},
        {"OPTIONS", "", ""},
        {"PURGE", "", ""},
        {"PUT", "", "0"},
        {"PATCH", "", "0"},
        {"POST", "", "0"},
        {"PUT", "{\"a\":1}", "7"},
        {"PATCH", std::string("a\0b", 3), "3"},
        {"DELETE", "gone", "4"},
        {"get", "", ""},  // letter case is kept: not GET
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " with " + std::to_string(c.body.size()) + " bytes");
        // The server is shared by all rows and keeps earlier requests, so each row checks that
        // exactly one was added before it reads the last.
        const std::size_t before = recording.requests().size();
        const Response response =
            client->send(requestFor(recording.url("/item")), c.method, c.body, options);
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        EXPECT_EQ(response.text, "ok");
        const std::vector<std::string> requests = recording.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const std::string& sent = requests.back();
        EXPECT_EQ(headLines(sent).at(0), c.method + " /item HTTP/1.1");
        const std::vector<std::string> lengths = linesStartingWith(sent, "Content-Length:");
        if (c.contentLength.empty()) {
            EXPECT_TRUE(lengths.empty()) << sent;
        } else {
            // Comparing the whole list also rules out a second Content-Length field.
            EXPECT_EQ(lengths, std::vector<std::string>{"Content-Length: " + c.contentLength});
        }
        EXPECT_EQ(bodyOf(sent), c.body);
    }
}

TEST_F(MethodsTest, HeadReadsNoBody) {
    RawServer announcing([](const std::string&, std::size_t) {
        // A body of 100 bytes is announced and never sent: reading it would
        // fail once the server closes.
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n");
    });
    // Both ways to ask for HEAD are covered, since a HEAD sent merely as a custom method name
    // would leave the transport waiting for a body. The list is built first, so both transfers are
    // over before the first check.
    for (const Response& response :
         {client->head(requestFor(announcing.url("/")), options),
          client->send(requestFor(announcing.url("/")), "HEAD", "", options)}) {
        EXPECT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        // The announced length is still reported, although no byte of the body was read.
        EXPECT_EQ(response.headers.at("Content-Length"), "100");
        EXPECT_TRUE(response.text.empty());
    }
    for (const std::string& request : announcing.requests()) {
        EXPECT_EQ(headLines(request).at(0), "HEAD / HTTP/1.1");
    }
}

TEST_F(MethodsTest, RedirectsKeepOrChangeTheMethodByTheirStatus) {
    struct Case {
        int status;
        std::string method;
        std::string expectedMethod;
        bool keepsBody;
    };
    // 301, 302, 307 and 308 repeat the method and its body, even for POST, which browsers turn
    // into GET on 301 and 302. 303 turns everything but HEAD into GET and drops the body. The HEAD
    // and GET rows have no body to keep, hence false.
    const std::vector<Case> cases = {
        {301, "POST", "POST", true},   {302, "POST", "POST", true},   {303, "POST", "GET", false},
        {307, "POST", "POST", true},   {308, "POST", "POST", true},   {301, "PUT", "PUT", true},
        {302, "PATCH", "PATCH", true}, {303, "PUT", "GET", false},    {303, "DELETE", "GET", false},
        {307, "PUT", "PUT", true},     {308, "DELETE", "DELETE", true}, {303, "HEAD", "HEAD", false},
        {303, "GET", "GET", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " after " + c.method);
        // The server lives inside the loop body, so the reference to c stays valid for as long as
        // it can be called.
        RawServer redirecting([&c](const std::string&, std::size_t index) {
            if (index == 0) {
                return "HTTP/1.1 " + std::to_string(c.status) +
                       " Moved\r\nLocation: /next?x=1\r\nContent-Length: 0\r\nConnection: "
                       "close\r\n\r\n";
            }
            return okAnswer("", index);
        });
        const std::string body = c.method == "HEAD" || c.method == "GET" ? "" : "payload";
        const Response response =
            client->send(requestFor(redirecting.url("/first")), c.method, body, options);
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(response.redirectCount, 1);
        const std::vector<std::string> requests = redirecting.requests();
        // Exactly two requests: the original and one hop. The checks below read the second, which
        // shows what the redirect made of the first.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(headLines(requests[1]).at(0), c.expectedMethod + " /next?x=1 HTTP/1.1");
        EXPECT_EQ(bodyOf(requests[1]), c.keepsBody ? body : "");
        // A dropped body must take its length with it. After a 303, a leftover "Content-Length: 7"
        // from "payload" would make the server wait for bytes that never come.
        if (!c.keepsBody) {
            EXPECT_TRUE(linesStartingWith(requests[1], "Content-Length").empty()) << requests[1];
        }
    }
}

TEST_F(MethodsTest, MultipartPostBecomesAGetOn303) {
    RawServer redirecting([](const std::string&, std::size_t index) {
        return index == 0 ? std::string("HTTP/1.1 303 See Other\r\nLocation: /done\r\n"
                                        "Content-Length: 0\r\n\r\n")
                          : okAnswer("", index);
    });
    const Response response = client->post(requestFor(redirecting.url("/form")),
                                           std::vector<MultipartPart>{{"a", "1", ""}}, options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    const std::vector<std::string> requests = redirecting.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first request did carry the form, so the empty body below is the work of the redirect
    // and not of a form that was never sent.
    EXPECT_NE(requests[0].find("name=\"a\""), std::string::npos);
    EXPECT_EQ(headLines(requests[1]).at(0), "GET /done HTTP/1.1");
    EXPECT_EQ(bodyOf(requests[1]), "");
}

TEST_F(MethodsTest, MethodsThatAreNoTokenAreRefusedBeforeAnyTransfer) {
    // The method is written at the start of the request line, so a space or line break in it would
    // change what the server reads. The empty string and non-ASCII bytes are no token either.
    for (const std::string& method :
         {std::string(), std::string("GE T"), std::string("GET\r\nX-Evil: 1"),
          std::string("A:B"), std::string("P\0T", 3), std::string("caf\xc3\xa9")}) {
        // The stub has to refuse the same methods although it sends nothing; otherwise code tested
        // against it would fail only with the real client.
        for (const auto type : {HttpClientType::Cpr, HttpClientType::Stub}) {
            const Response response = createHttpClient(type)->send(
                requestFor(recording.url("/")), method, "body", options);
            EXPECT_EQ(response.error.code, ErrorCode::NotPerformed);
            EXPECT_NE(response.error.message.find("HTTP method"), std::string::npos);
            EXPECT_EQ(response.error.message.find_first_of(std::string("\r\n\0", 3)),
                      std::string::npos);
        }
    }
    EXPECT_EQ(recording.connectionCount(), 0u);
}

TEST(StubSend, AnswersAnyMethodLikeItsOtherOperations) {
    const std::unique_ptr<IHttpClient> stub = createHttpClient(HttpClientType::Stub);
    // The request has no URL, which shows that the stub doesn't need one. Success here is Ok with
    // status 0, so a caller can't take status 200 for granted.
    const Response response = stub->send(Request(), "PUT", "body", Options());
    EXPECT_EQ(response.error.code, ErrorCode::Ok);
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_TRUE(response.error.message.empty());
}

}  // namespace
