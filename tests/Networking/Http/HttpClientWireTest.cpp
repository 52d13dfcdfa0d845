// What the network client puts on the wire (URL, query, headers, cookies, the
// transport defaults) and what it reads back from the response head.
#include <Networking/Http/HttpClient.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <Support/EchoReport.h>
#include <Support/ProxyServer.h>
#include <Support/RawServer.h>
#include <Support/Sockets.h>
#include <Support/TestServer.h>

#include "LoopbackClient.h"

namespace {

using namespace Velgar::Networking;
using Velgar::Testing::EchoReport;
using Velgar::Testing::parseEchoReport;
using Velgar::Testing::ProxyServer;
using Velgar::Testing::RawServer;
using Velgar::Testing::TestServer;

using Velgar::Testing::headLines;
using Velgar::Testing::linesStartingWith;
using Velgar::Testing::requestFor;

// "Cookie: b=2; a=1" -> {"a=1", "b=2"}.
std::vector<std::string> sortedCookiePairs(const std::string& line) {
    std::vector<std::string> pairs;
    const std::string prefix = "Cookie: ";
    // A line without the prefix is parsed from its first character, so its text still shows up in
    // a failed comparison.
    std::size_t start = line.compare(0, prefix.size(), prefix) == 0 ? prefix.size() : 0;
    // The condition assigns `end` before it tests it, and each pass resumes behind the
    // two-character separator. For "Cookie: b=2; a=1", `start` is 8 and `end` is 11, which cuts
    // out "b=2"; the next start is 13 and no separator follows.
    for (std::size_t end; (end = line.find("; ", start)) != std::string::npos; start = end + 2) {
        pairs.push_back(line.substr(start, end - start));
    }
    // The last pair, or a lone one, has no separator behind it, so the loop leaves it for this
    // line.
    pairs.push_back(line.substr(start));
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Tests that need the exact bytes of a request send it to `raw`, which returns the request head as
// the response body. Tests about response handling use the ready-made paths of `server`. The
// `client` and `options` used throughout come from the base class.
class WireTest : public Velgar::Testing::LoopbackClientTest {
protected:
    // The request line and headers as they reached the server, byte for byte.
    std::string rawHead(const Request& request) {
        // A fatal ASSERT_* cannot be used in a function that returns a value. A failed transfer is
        // therefore only recorded here, and the caller still gets whatever text there is.
        const Response response = client->get(request, options);
        EXPECT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        return response.text;
    }

    Request rawRequest(const std::string& pathAndQuery) { return requestFor(raw.url(pathAndQuery)); }

    RawServer raw{RawServer::Mode::EchoRawHead};
    TestServer server;
};

// The items stay in the order written, b before a, so this also fails if the query gets sorted by
// name. The fragment must vanish without taking the end of the query with it.
TEST_F(WireTest, QueryGoesBeforeTheFragmentAndTheFragmentIsNotSent) {
    const Request request = rawRequest("/page?b=2&a=1#section");
    ASSERT_TRUE(request.url.isValid());
    EXPECT_EQ(headLines(rawHead(request)).at(0), "GET /page?b=2&a=1 HTTP/1.1");
}

// What the caller wrote in the URL goes out with every item, in order, as
// written; only what cannot stand in a request line is escaped.
TEST_F(WireTest, WrittenQueryReachesTheServerAsWritten) {
    // Each row holds the URL as written and the target expected in the request line. Existing
    // escapes such as %20 are not escaped again, while a raw space becomes %20 and the two UTF-8
    // bytes C3 A9 become %C3%A9. In "a=1;b=2?c=3" both ";" and the second "?" come out as "&", yet
    // the "?" inside "r=/a?b=c" stays. The empty item in "a=1&&b=2" is dropped.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"/find?q=a%20b&list=1,2&plus=a+b&tilde=~u&e=%C3%A9",
         "/find?q=a%20b&list=1,2&plus=a+b&tilde=~u&e=%C3%A9"},
        {"/p?q=a&q=b&b=2&a=1", "/p?q=a&q=b&b=2&a=1"},
        {"/login?next=/home", "/login?next=/home"},
        {"/p?flag&x=1=2&r=/a?b=c", "/p?flag&x=1=2&r=/a?b=c"},
        {"/p?a=1;b=2?c=3", "/p?a=1&b=2&c=3"},
        {"/p?q=a b&w=\xc3\xa9", "/p?q=a%20b&w=%C3%A9"},
        {"/p?a=1&&b=2", "/p?a=1&b=2"},
    };
    for (const auto& [written, sent] : table) {
        const Request request = rawRequest(written);
        // An invalid URL ends the whole test here, and the streamed text tells which row it was.
        ASSERT_TRUE(request.url.isValid()) << written;
        EXPECT_EQ(headLines(rawHead(request)).at(0), "GET " + sent + " HTTP/1.1") << written;
    }
}

// A value given to addParameter() reaches a form decoder exactly as given:
// "+" is no space, "%2F" no "/".
TEST_F(WireTest, AddedParametersArriveExactlyAsGiven) {
    // The query starts with two items named b, so that the last call below can show what adding an
    // existing name does.
    Request request = rawRequest("/find?b=1&a=2&b=3");
    request.url.addParameter("text", "a b&c=d#e");
    request.url.addParameter("word", "gr\xc3\xbc\xc3\x9f");
    request.url.addParameter("odd", "100%");
    // Names are escaped like values: "k y" is expected as "k%20y".
    request.url.addParameter("k y", "<\"{}|\\^`[]>");
    request.url.addParameter("q", "a+b");
    // The percent sign is itself escaped, giving "a%252Fb", so one decoding step returns "a%2Fb"
    // and not "a/b".
    request.url.addParameter("s", "a%2Fb");
    request.url.addParameter("mail", "alice+x@example.com");
    // Adding a name that is already there replaces it instead of appending. The first b takes the
    // new value in its old place and the second is removed, so "b=1&a=2&b=3" becomes "b=%2F&a=2".
    request.url.addParameter("b", "/");
    EXPECT_EQ(headLines(rawHead(request)).at(0),
              "GET /find?b=%2F&a=2&text=a%20b%26c%3Dd%23e&word=gr%C3%BC%C3%9F&odd=100%25&"
              "k%20y=%3C%22%7B%7D%7C%5C%5E%60%5B%5D%3E&q=a%2Bb&s=a%252Fb&"
              "mail=alice%2Bx%40example.com HTTP/1.1");
}

// Answers one request on [::1] with its request line and Host field as the
// body; port() is 0 when the machine has no IPv6 loopback.
class Ipv6OneShotServer {
public:
    // The steps run in the order the socket API demands, and the thread starts only after all of
    // them succeeded. After any failure port_ stays 0 and no thread exists, which the caller must
    // check before building a URL.
    Ipv6OneShotServer() {
        Velgar::Testing::startSockets();
        listener_ = static_cast<int>(::socket(AF_INET6, SOCK_STREAM, 0));
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        socklen_t size = sizeof address;
        // The address was zero-initialised, so it asks for port 0 and the system picks a free one.
        // getsockname() then writes the chosen port back into the same structure. The || chain
        // stops at the first failure, so no later call runs on a socket that is not ready for it.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        // The port is stored in network byte order and has to be converted before it can be
        // printed in a URL.
        port_ = ntohs(address.sin6_port);
        // The socket is already listening here, so a client may connect before the thread reaches
        // accept(): the connection waits in the queue.
        thread_ = std::thread([this] { serveOne(); });
    }
    // The thread may still be blocked in accept() when no client ever came, so it has to be woken
    // before the join. Without the join, destroying a joinable std::thread would terminate the
    // process.
    ~Ipv6OneShotServer() {
        if (thread_.joinable()) {
#if defined(_WIN32)
            // Winsock ends a waiting accept only when its socket is closed.
            Velgar::Testing::closeSocket(listener_);
            listener_ = -1;
#else
            ::shutdown(listener_, SHUT_RDWR);
#endif
            thread_.join();
        }
        // The socket is still open here if binding or listening failed, or after the shutdown()
        // branch. It is -1 if socket() failed or the Windows branch has closed it already.
        if (listener_ >= 0) {
            Velgar::Testing::closeSocket(listener_);
        }
    }

    int port() const { return port_; }

private:
    // Runs on the server's thread and handles a single connection: read the head, build the body
    // from it, answer, close. A second client would get no answer.
    void serveOne() {
        const int connection = static_cast<int>(::accept(listener_, nullptr, nullptr));
        // This is also the way out when the destructor ends the wait, so it is no error worth
        // reporting.
        if (connection < 0) {
            return;
        }
        std::string head;
        char buffer[4096];
        // TCP may deliver the head in several pieces, so they are collected until the blank line
        // that ends it. If the peer closes or an error occurs first, the answer is built from what
        // has arrived.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const auto count = ::recv(connection, buffer, static_cast<int>(sizeof buffer), 0);
            if (count <= 0) {
                break;
            }
            head.append(buffer, static_cast<std::size_t>(count));
        }
        const std::vector<std::string> lines = headLines(head);
        std::string body = lines.empty() ? "" : lines[0];
        for (const std::string& line : linesStartingWith(head, "Host:")) {
            body += "\n" + line;
        }
        // The length is taken from the finished body, so it must be computed after the Host lines
        // were added. "Connection: close" tells the client not to keep a connection that is closed
        // right after the answer.
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body;
        // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE, which would end
        // the whole test process. The result is ignored because the client's side of the test
        // notices a missing answer.
        [[maybe_unused]] const auto sent =
            ::send(connection, answer.data(), static_cast<int>(answer.size()), MSG_NOSIGNAL);
        Velgar::Testing::closeSocket(connection);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The URL spells the address "0:0::1", but the Host field is expected in the short form with
// brackets, "[::1]". The item "flag" must not gain an "=" on the way.
TEST_F(WireTest, Ipv6LiteralHostIsConnectedTo) {
    Ipv6OneShotServer server6;
    // Port 0 means that the server could not be set up, so there is nothing to connect to and the
    // test is skipped rather than failed.
    if (server6.port() == 0) {
        GTEST_SKIP() << "no IPv6 loopback ([::1]) on this machine";
    }
    const std::string port = std::to_string(server6.port());
    Request request;
    request.url = Url("http://[0:0::1]:" + port + "/p?next=/home&flag");
    ASSERT_TRUE(request.url.isValid());
    const Response response = client->get(request, options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    // The body is what serveOne() builds: the request line, a newline, then the Host line.
    EXPECT_EQ(response.text, "GET /p?next=/home&flag HTTP/1.1\nHost: [::1]:" + port);
}

// IPv6 literals are requested with their brackets, also when libcurl writes
// the address shorter than the Url does.
TEST_F(WireTest, Ipv6LiteralsReachTheProxyWithTheirBrackets) {
    // A request through a proxy carries the absolute URL in its request line, so the echoed target
    // shows exactly how the host was written.
    ProxyServer proxy;
    options.proxy = proxy.address();
    // The user and password of the third row must not appear in the target. Its address keeps its
    // upper-case letters, while the eight-group form in the second row shrinks to "::1".
    const std::vector<std::pair<std::string, std::string>> table = {
        {"http://[::1]:9/p?next=/x", "http://[::1]:9/p?next=/x"},
        {"http://[0:0:0:0:0:0:0:1]:9/", "http://[::1]:9/"},
        {"http://u:p@[::FFFF:127.0.0.1]/", "http://[::FFFF:127.0.0.1]/"},
    };
    for (const auto& [text, target] : table) {
        Request request;
        request.url = Url(text);
        ASSERT_TRUE(request.url.isValid()) << text;
        const Response response = client->get(request, options);
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << text << ": " << response.error.message;
        const EchoReport echo = parseEchoReport(response.text);
        // Checked as well as the target, to be sure that the proxy was used at all.
        EXPECT_TRUE(echo.viaProxy) << text;
        EXPECT_EQ(echo.target, target) << text;
    }
}

TEST_F(WireTest, HeadersAreSentAsGivenAndEmptyValuesKeepTheirName) {
    Request request = rawRequest("/");
    request.headers["X-Token"] = "a%20b; c=\"d\"";
    // emplace() never overwrites, and the header map compares names without regard to case. The
    // key counts as present, so both this spelling and its value are dropped.
    request.headers.emplace("x-token", "second spelling, not kept");
    request.headers["X-Empty"] = "";
    // The caller's value has to take the place of libcurl's own Accept field; the check below
    // allows one such line, not two.
    request.headers["Accept"] = "text/plain";
    const std::string head = rawHead(request);
    EXPECT_EQ(linesStartingWith(head, "X-Token:"),
              std::vector<std::string>{"X-Token: a%20b; c=\"d\""});
    EXPECT_EQ(linesStartingWith(head, "x-token").size(), 0u);
    EXPECT_EQ(linesStartingWith(head, "X-Empty"), std::vector<std::string>{"X-Empty:"});
    EXPECT_EQ(linesStartingWith(head, "Accept:"), std::vector<std::string>{"Accept: text/plain"});
}

// Characters that would end a pair or the header line are escaped in names and values, while "/",
// "=" and existing escapes stay as they are. The value "x; admin=1\r\nX-Evil: 1" thus remains one
// pair: its ";" becomes %3B and its line break %0D%0A.
TEST_F(WireTest, CookiesKeepServerValuesAndCannotBreakTheHeader) {
    Request request = rawRequest("/");
    request.cookies["session"] = "YWJj/ZA==";
    request.cookies["escaped"] = "%2F%3B";
    request.cookies["hostile"] = "x; admin=1\r\nX-Evil: 1";
    request.cookies["quote"] = "\"q\",\\";
    request.cookies["bad name;"] = "v";
    const std::vector<std::string> lines = linesStartingWith(rawHead(request), "Cookie:");
    // Two things depend on this: all pairs share one header line, and lines[0] below exists.
    ASSERT_EQ(lines.size(), 1u);
    // The order of the pairs is the cookie engine's.
    EXPECT_EQ(sortedCookiePairs(lines[0]),
              (std::vector<std::string>{"bad%20name%3B=v", "escaped=%2F%3B",
                                        "hostile=x%3B%20admin=1%0D%0AX-Evil:%201",
                                        "quote=%22q%22%2C%5C", "session=YWJj/ZA=="}));
}

// libcurl reads a field with nothing but blanks after its colon as "remove
// this field": a blank value must still send the field, and must not strip
// one of the transport's own.
TEST_F(WireTest, BlankHeaderValuesAreSentAsEmptyFields) {
    Request request = rawRequest("/");
    request.headers["X-Blank"] = " ";
    request.headers["X-Tabs"] = "\t \t";
    // This field has a default of the transport's own. The expected result is an empty
    // "User-Agent:", neither the default value nor a missing line.
    request.headers["User-Agent"] = "  ";
    const std::string head = rawHead(request);
    EXPECT_EQ(linesStartingWith(head, "X-Blank"), std::vector<std::string>{"X-Blank:"});
    EXPECT_EQ(linesStartingWith(head, "X-Tabs"), std::vector<std::string>{"X-Tabs:"});
    EXPECT_EQ(linesStartingWith(head, "User-Agent"), std::vector<std::string>{"User-Agent:"});
}

TEST_F(WireTest, NoCookieHeaderWithoutCookies) {
    EXPECT_TRUE(linesStartingWith(rawHead(rawRequest("/")), "Cookie").empty());
}

TEST_F(WireTest, TransportDefaultsAreSent) {
    const std::string head = rawHead(rawRequest("/"));
    // The version is asked of the libcurl in use at run time, so an upgrade of the library does
    // not break the test.
    EXPECT_EQ(linesStartingWith(head, "User-Agent:"),
              std::vector<std::string>{std::string("User-Agent: curl/") +
                                       curl_version_info(CURLVERSION_NOW)->version});
    const std::vector<std::string> encodings = linesStartingWith(head, "Accept-Encoding:");
    ASSERT_EQ(encodings.size(), 1u);
    // The other encodings depend on how libcurl was built, so only gzip is required.
    EXPECT_NE(encodings[0].find("gzip"), std::string::npos);
}

TEST_F(WireTest, CompressedBodiesArriveDecoded) {
    // The server compresses text bodies for a client that accepts it.
    Request request;
    request.url = Url(server.url("/echo/compressed"));
    const Response response = client->get(request, options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    // The field must still be reported although the body has been decoded. at() throws if it is
    // missing, which also fails the test.
    EXPECT_FALSE(response.headers.at("Content-Encoding").empty());
    EXPECT_EQ(parseEchoReport(response.text).target, "/echo/compressed");
}

TEST_F(WireTest, RepeatedResponseFieldsAreJoinedInArrivalOrder) {
    Request request;
    request.url = Url(server.url("/repeated-headers"));
    const Response response = client->get(request, options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    // The values are joined with ", " in the order received. The lower-case name here relies on
    // lookup ignoring case.
    EXPECT_EQ(response.headers.at("link"), "</a>; rel=next, </b>; rel=prev");
    EXPECT_EQ(response.headers.at("WWW-Authenticate"), "Basic realm=\"x\", Bearer");
    EXPECT_EQ(response.headers.at("X-Single"), "one");
}

TEST_F(WireTest, ContinueResponseDoesNotHideTheFinalStatus) {
    // A body this large makes libcurl ask for "100 Continue" first.
    Request request;
    request.url = Url(server.url("/echo"));
    const Response response = client->post(request, std::string(1500000, 'p'), options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    // Checks the premise: if the client had not asked for the interim response, the status checks
    // below would prove nothing.
    ASSERT_EQ(parseEchoReport(response.text).header("Expect"), "100-continue");
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.reason, "OK");
}

TEST_F(WireTest, CookiesSetByTheServerAreReported) {
    Request request;
    // The escapes belong to this URL only. The cookie is expected back decoded, as "YWJj/ZA==".
    request.url = Url(server.url("/cookies/set?token=YWJj%2FZA%3D%3D&plain=1"));
    const Response response = client->get(request, options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    const std::map<std::string, std::string> expected = {{"plain", "1"}, {"token", "YWJj/ZA=="}};
    EXPECT_EQ(response.cookies, expected);

    // Sent back as received.
    Request back = rawRequest("/");
    back.cookies = response.cookies;
    EXPECT_EQ(linesStartingWith(rawHead(back), "Cookie:"),
              std::vector<std::string>{"Cookie: plain=1; token=YWJj/ZA=="});
}

// The cookie arrives with the redirect, not with the final answer. The echoed request shows that
// the next hop received it, and response.cookies shows that the cookies of earlier hops are kept
// in the result.
TEST_F(WireTest, CookieSetOnARedirectHopReachesTheNextHopAndTheResponse) {
    Request request;
    request.url = Url(server.url("/cookies/redirect?hop=42"));
    const Response response = client->get(request, options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_EQ(parseEchoReport(response.text).header("Cookie"), "hop=42");
    EXPECT_EQ(response.cookies.at("hop"), "42");
}

TEST_F(WireTest, NothingIsCarriedFromOneCallToTheNext) {
    Request request;
    request.url = Url(server.url("/cookies/set?kept=no"));
    // Makes sure that a cookie was really received; otherwise the two checks below would pass
    // without testing anything.
    ASSERT_EQ(client->get(request, options).cookies.count("kept"), 1u);
    EXPECT_TRUE(linesStartingWith(rawHead(rawRequest("/")), "Cookie").empty());
    // Back to the server that set the cookie, since the check before went to a different one.
    request.url = Url(server.url("/echo"));
    EXPECT_FALSE(parseEchoReport(client->get(request, options).text).hasHeader("Cookie"));
}

}  // namespace
