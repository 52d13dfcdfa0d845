// Redirects on the wire, as a recording server sees each hop: where a
// Location leads, what the next hop sends, which fields and credentials go
// on, the method of each hop, and how a request that fails on a later hop
// is reported.
#include <Networking/Http/HttpClient.h>

#include <Support/RawServer.h>
#include <Support/RequestFor.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../Http/LoopbackClient.h"

namespace Velgar::Networking {
namespace {

using namespace std::chrono_literals;
using Testing::headLines;
using Testing::linesStartingWith;
using Testing::RawServer;
using Testing::requestFor;

// Content-Length must match the two bytes of the body, or the client would wait for more or cut it
// short.
std::string ok() { return "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"; }

// The location goes into the header unchanged, so a test can send one that is malformed. The
// reason is "Moved" whatever the status, and Content-Length counts the five bytes of "moved".
std::string redirect(int status, const std::string& location) {
    return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
           "\r\nContent-Length: 5\r\n\r\nmoved";
}

// A server whose first answer is `first` and every later one 200.
RawServer::Responder firstThenOk(std::string first) {
    // The answer is captured by value because the responder runs after this function has returned.
    // The index counts the server's requests from 0, so a test that needs the redirect again needs
    // a new server.
    return [first](const std::string&, std::size_t index) { return index == 0 ? first : ok(); };
}

std::string requestLine(const std::string& request) { return headLines(request).at(0); }

// Adds only a time limit to the loopback fixture, whose client and options the tests share; a hop
// that hangs then ends as an error after ten seconds. A test may still change the options before
// it sends.
class RedirectHopsTest : public Testing::LoopbackClientTest {
protected:
    RedirectHopsTest() { options.timeout = 10s; }
};

TEST_F(RedirectHopsTest, LocationsResolveByRfc3986AgainstTheHopsUrl) {
    struct Case {
        const char* location;
        const char* target;
    };
    // The base is /a/b/r?x=1. A lone fragment keeps path and query, a lone query replaces only the
    // query, and ../c climbs out of /a/b/ to give /a/c. Fragments never reach the request line, so
    // the targets have none.
    const Case cases[] = {
        {"#f2", "/a/b/r?x=1"},  // RFC 3986 section 5.2.2: the same resource
        {"?y=2", "/a/b/r?y=2"},
        {"../c", "/a/c"},
        {"g;x?y#s", "/a/b/g;x?y"},
        {"/next?next=/home", "/next?next=/home"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        RawServer server(firstThenOk(redirect(302, c.location)));
        const Response response = get(server.url("/a/b/r?x=1"));
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        // The count is asserted, not just expected, because the next line indexes the second
        // request.
        ASSERT_EQ(server.requests().size(), 2u);
        EXPECT_EQ(requestLine(server.requests()[1]), std::string("GET ") + c.target + " HTTP/1.1");
        EXPECT_EQ(response.redirectCount, 1);
    }
}

// These hops fail before anything is sent: the server sees one request and the response keeps the
// 302 that could not be followed. A hop that was tried and failed is reported differently, without
// the earlier status, as the next test shows.
TEST_F(RedirectHopsTest, ALocationThatCannotBeFollowedFailsTheRequestNamingIt) {
    struct Case {
        const char* location;
        ErrorCode code;
        const char* named;  // what of the Location the message shows
    };
    // The tab must appear in the message as the visible text \x09. Port 99999 is above 65535 and
    // 8x is not a number, so both are format errors, while a well-formed URL of another scheme is
    // an unsupported protocol.
    const Case cases[] = {
        {"/a\tb", ErrorCode::InvalidUrlFormat, "/a\\x09b"},
        {"http://127.0.0.1:99999/", ErrorCode::InvalidUrlFormat, "http://127.0.0.1:99999/"},
        {"http://127.0.0.1:8x/", ErrorCode::InvalidUrlFormat, "http://127.0.0.1:8x/"},
        {"data:text/plain,hi", ErrorCode::UnsupportedProtocol, "data:text/plain,hi"},
        {"mailto:a@b.example", ErrorCode::UnsupportedProtocol, "mailto:a@b.example"},
        {"javascript:alert(1)", ErrorCode::UnsupportedProtocol, "javascript:alert(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        RawServer server(firstThenOk(redirect(302, c.location)));
        const Response response = get(server.url("/start"));
        EXPECT_EQ(response.error.code, c.code) << response.error.message;
        EXPECT_NE(response.error.message.find(c.named), std::string::npos) << response.error.message;
        // The error carries a transport code too, even though no connection was attempted for the
        // second hop.
        EXPECT_NE(response.error.transportCode, 0);
        EXPECT_EQ(server.requests().size(), 1u);
        // The answer it stopped at, whole.
        EXPECT_EQ(response.statusCode, 302);
        EXPECT_EQ(response.statusLine, "HTTP/1.1 302 Moved");
    }
}

TEST_F(RedirectHopsTest, ALaterHopThatFailsLeavesNoTraceOfTheEarlierAnswer) {
    // Nothing listens on this port, so the second hop is refused at connect and no answer exists
    // for it.
    const int closed = Testing::closedLoopbackPort();
    RawServer server(
        firstThenOk(redirect(302, "http://127.0.0.1:" + std::to_string(closed) + "/gone")));
    const Response response = get(server.url("/start"));
    EXPECT_EQ(response.error.code, ErrorCode::ConnectionFailure);
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(response.statusLine, "");
    EXPECT_EQ(response.reason, "");
    EXPECT_TRUE(response.headers.empty());
    EXPECT_TRUE(response.fields.empty());
    // The redirect still counts and the URL is that of the hop that failed, so the caller can tell
    // where the request ended although status, reason and fields are blank.
    EXPECT_EQ(response.redirectCount, 1);
    EXPECT_EQ(response.url, "http://127.0.0.1:" + std::to_string(closed) + "/gone");
}

TEST_F(RedirectHopsTest, ATimeOutOnALaterHopCountsTheWholeRequest) {
    // The first hop uses 600 ms of the 1 s limit, which leaves about 400 ms for the second, whose
    // answer takes 2500 ms. The limit therefore has to run out on the second hop.
    RawServer server([](const std::string&, std::size_t index) {
        std::this_thread::sleep_for(index == 0 ? 600ms : 2500ms);
        return index == 0 ? redirect(302, "/slow") : ok();
    });
    options.timeout = 1s;
    const Response response = get(server.url("/start"));
    ASSERT_EQ(response.error.code, ErrorCode::OperationTimedOut);
    const std::string& message = response.error.message;
    const std::size_t after = message.find("after ");
    ASSERT_NE(after, std::string::npos) << message;
    // The 6 skips "after ", and stol stops at the first character that is not a digit. A message
    // that timed only the last hop would say about 400 here, so at least 1000 proves that the
    // whole request was counted.
    EXPECT_GE(std::stol(message.substr(after + 6)), 1000) << message;
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(response.statusLine, "");
    EXPECT_GE(response.elapsed, 1000ms);
}

TEST_F(RedirectHopsTest, UrlCredentialsStayOnTheOriginHoweverTheLocationIsWritten) {
    struct Case {
        const char* name;
        bool absolute;
        bool otherHost;
        bool kept;
    };
    const Case cases[] = {
        {"relative", false, false, true},
        {"absolute, same origin", true, false, true},
        {"absolute, another host", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The responder has to exist before the server has a port, yet its Location needs that
        // port. The shared integer closes the gap: it is filled in once the server is up and
        // before the first request goes out.
        std::shared_ptr<int> port = std::make_shared<int>(0);
        RawServer server([c, port](const std::string&, std::size_t index) {
            if (index != 0) {
                return ok();
            }
            // Both names reach the same server on the same port, so only the host differs. That
            // alone makes it another origin, and the credentials must not follow.
            const std::string host = c.otherHost ? "localhost" : "127.0.0.1";
            return redirect(302, c.absolute ? "http://" + host + ":" + std::to_string(*port) + "/next"
                                            : std::string("/next"));
        });
        *port = server.port();
        const Response response =
            get("http://user:pw@127.0.0.1:" + std::to_string(server.port()) + "/start");
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        ASSERT_EQ(server.requests().size(), 2u);
        const std::vector<std::string> sent =
            linesStartingWith(server.requests()[1], "Authorization:");
        if (c.kept) {
            EXPECT_EQ(sent, std::vector<std::string>{"Authorization: Basic dXNlcjpwdw=="});
        } else {
            EXPECT_TRUE(sent.empty());
        }
        // The user and password from the request URL must not show up in the URL that is reported
        // back.
        EXPECT_EQ(response.url.find("user"), std::string::npos) << response.url;
    }
}

TEST_F(RedirectHopsTest, CredentialFieldsOfTheCallerStayWithTheOrigin) {
    std::shared_ptr<int> port = std::make_shared<int>(0);
    // The three hops are /start, then /same on the same origin, then /other on localhost, which is
    // a different host. The caller's fields can thus be compared before and after the origin
    // changes within one request.
    RawServer server([port](const std::string&, std::size_t index) {
        if (index == 0) {
            return redirect(302, "/same");
        }
        return index == 1 ? redirect(307, "http://localhost:" + std::to_string(*port) + "/other")
                          : ok();
    });
    *port = server.port();
    Request request = requestFor(server.url("/start"));
    request.headers["Authorization"] = "Bearer origin-only";
    request.headers["Proxy-Authorization"] = "Basic cHJveHk6cHc=";
    request.headers["X-Kept"] = "1";
    const Response response = client->get(request, options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    ASSERT_EQ(server.requests().size(), 3u);
    // The match is on the start of the line, so a Proxy-Authorization line is not counted as
    // Authorization.
    EXPECT_EQ(linesStartingWith(server.requests()[1], "Authorization:").size(), 1u);
    const std::string other = server.requests()[2];
    EXPECT_TRUE(linesStartingWith(other, "Authorization:").empty());
    EXPECT_TRUE(linesStartingWith(other, "Proxy-Authorization:").empty());
    // An ordinary field crosses to the other host, which shows that the credentials were picked
    // out and not that all the caller's fields were dropped.
    EXPECT_EQ(linesStartingWith(other, "X-Kept:"), std::vector<std::string>{"X-Kept: 1"});
}

// Through a proxy the caller's Proxy-Authorization goes to the proxy, for
// the request's origin only: a hop elsewhere goes without it.
TEST_F(RedirectHopsTest, ProxyCredentialsOfTheCallerStayWithTheOrigin) {
    // One server plays the proxy and receives every hop, so origin.test and elsewhere.test need
    // not resolve. The answers depend only on the order of the requests.
    RawServer proxy([](const std::string&, std::size_t index) {
        if (index == 0) {
            return redirect(302, "/same");
        }
        return index == 1 ? redirect(307, "http://elsewhere.test/other") : ok();
    });
    options.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    Request request = requestFor("http://origin.test/start");
    request.headers["Proxy-Authorization"] = "Basic cHJveHk6cHc=";
    const Response response = client->get(request, options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    ASSERT_EQ(proxy.requests().size(), 3u);
    // Requests 0 and 1 are both for origin.test, so each must carry the field; request 2 is for
    // elsewhere.test.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(linesStartingWith(proxy.requests()[i], "Proxy-Authorization:"),
                  std::vector<std::string>{"Proxy-Authorization: Basic cHJveHk6cHc="});
    }
    // A proxy is sent the full URL in the request line, which also confirms that the third hop
    // really was for the other host.
    EXPECT_EQ(requestLine(proxy.requests()[2]), "GET http://elsewhere.test/other HTTP/1.1");
    EXPECT_TRUE(linesStartingWith(proxy.requests()[2], "Proxy-Authorization:").empty());
}

TEST_F(RedirectHopsTest, TheGetAfterA303LeavesTheBodysFieldsBehind) {
    RawServer server(firstThenOk(redirect(303, "/result")));
    Request request = requestFor(server.url("/form"));
    request.headers["Content-Type"] = "application/json";
    request.headers["Content-Language"] = "de";
    request.headers["Accept"] = "text/plain";
    const Response response = client->post(request, std::string(R"({"a":1})"), options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    ASSERT_EQ(server.requests().size(), 2u);
    const std::string first = server.requests()[0];
    // The POST must have carried the field, or its absence from the GET would prove nothing.
    EXPECT_EQ(linesStartingWith(first, "Content-Language:").size(), 1u);
    const std::string next = server.requests()[1];
    EXPECT_EQ(requestLine(next), "GET /result HTTP/1.1");
    // The prefix covers Content-Type, Content-Language and Content-Length at once: the GET has no
    // body for them to describe.
    EXPECT_TRUE(linesStartingWith(next, "Content-").empty()) << next;
    EXPECT_EQ(linesStartingWith(next, "Accept:"), std::vector<std::string>{"Accept: text/plain"});
    EXPECT_EQ(Testing::bodyOf(next), "");
}

TEST_F(RedirectHopsTest, SendPutsTheMethodAskedForOnTheWireAndNoContentTypeOfItsOwn) {
    struct Case {
        const char* method;
        const char* contentType;  // the caller's; "" for none
        const char* expected;     // the Content-Type line on the wire; "" for none
    };
    // Every method is sent with the body data=1, GET included. Without a type from the caller only
    // POST gets one, the form type; the other methods must go out with no Content-Type line.
    const Case cases[] = {
        {"GET", "", ""},
        {"PUT", "", ""},
        {"PATCH", "", ""},
        {"DELETE", "", ""},
        {"OPTIONS", "", ""},
        {"PROPFIND", "", ""},
        {"PUT", "application/json", "Content-Type: application/json"},
        {"POST", "", "Content-Type: application/x-www-form-urlencoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.contentType);
        RawServer server([](const std::string&, std::size_t) { return ok(); });
        Request request = requestFor(server.url("/thing"));
        // The field is set only when the row has a type, since an empty entry would still be a
        // field given by the caller.
        if (*c.contentType != '\0') {
            request.headers["Content-Type"] = c.contentType;
        }
        const Response response = client->send(request, c.method, "data=1", options);
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string sent = server.requests()[0];
        EXPECT_EQ(requestLine(sent), std::string(c.method) + " /thing HTTP/1.1");
        EXPECT_EQ(Testing::bodyOf(sent), "data=1");
        const std::vector<std::string> type = linesStartingWith(sent, "Content-Type:");
        if (*c.expected == '\0') {
            // The streamed part is evaluated only when the check fails, and then the list has an
            // element, so front() is not called on an empty list.
            EXPECT_TRUE(type.empty()) << type.front();
        } else {
            EXPECT_EQ(type, std::vector<std::string>{c.expected});
        }
    }
}

// Unlike the 303 above, a 307 repeats the request as it was: PUT and its payload go to the new
// path. The caller gave no Content-Type, so the repeated request must not gain one either.
TEST_F(RedirectHopsTest, A307KeepsMethodBodyAndTheCallersContentType) {
    RawServer server(firstThenOk(redirect(307, "/again")));
    Request request = requestFor(server.url("/put"));
    const Response response = client->send(request, "PUT", "payload", options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    ASSERT_EQ(server.requests().size(), 2u);
    const std::string again = server.requests()[1];
    EXPECT_EQ(requestLine(again), "PUT /again HTTP/1.1");
    EXPECT_EQ(Testing::bodyOf(again), "payload");
    EXPECT_TRUE(linesStartingWith(again, "Content-Type:").empty());
}

}  // namespace
}  // namespace Velgar::Networking
