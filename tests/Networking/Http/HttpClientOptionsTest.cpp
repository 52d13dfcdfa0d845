// Every field of Options, seen on the wire or in the Response.
#include <Networking/Http/HttpClient.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <Support/EchoReport.h>
#include <Support/ProxyServer.h>
#include <Support/TunnelProxy.h>
#include <Support/TestServer.h>

#include "../NativeProxyProvider/ScopedProxyEnvironment.h"
#include "LoopbackClient.h"

namespace {

using namespace Velgar::Networking;
using Velgar::Testing::EchoReport;
using Velgar::Testing::parseEchoReport;
using Velgar::Testing::patternBytes;
using Velgar::Testing::ProxyServer;
using Velgar::Testing::TestServer;
using Velgar::Testing::TunnelProxy;

// Sets fields of Options, sends requests to loopback servers and looks for the effect in three
// places: the Response, the echoed request that parseEchoReport reads from its text, and the
// request counts of the servers. The fixture gives each test a fresh client and options, but
// inside a loop a field keeps its value until it is set again. Numbers in the paths steer the
// server, as a delay, a size or a count of hops. The tunnel and environment tests create their own
// clients, and the latter hold a ScopedProxyEnvironment while they change proxy variables.
class OptionsTest : public Velgar::Testing::LoopbackClientTest {
protected:
    // The qualified call is needed: server.url() gives a string, so a plain get would call this
    // method again without end.
    Response get(const std::string& pathAndQuery) {
        return LoopbackClientTest::get(server.url(pathAndQuery));
    }

    TestServer server;
};

TEST_F(OptionsTest, TimeoutAbortsASlowAnswer) {
    options.timeout = std::chrono::seconds(1);
    // The answer is due after 5000 ms and the limit is 1000 ms, so no status line has arrived by
    // then and the status stays 0.
    const Response response = get("/delay/5000");
    EXPECT_EQ(response.error.code, ErrorCode::OperationTimedOut);
    EXPECT_FALSE(response.error.message.empty());
    EXPECT_EQ(response.statusCode, 0);
}

TEST_F(OptionsTest, TimeoutLeavesAQuickerAnswerAlone) {
    // Zero means no limit, not one that has already expired.
    for (const auto timeout : {std::chrono::seconds(0), std::chrono::seconds(30)}) {
        options.timeout = timeout;
        const Response response = get("/delay/50");
        EXPECT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        EXPECT_EQ(response.text, "delayed");
    }
}

// A limit below a second, which whole seconds cannot give, and its
// precedence over the seconds field either way round.
TEST_F(OptionsTest, TimeoutMsLimitsInMillisecondsAndReplacesTimeout) {
    struct Case {
        const char* name;
        std::chrono::seconds timeout;
        std::chrono::milliseconds timeoutMs;
        const char* path;
        ErrorCode expected;
    };
    // All four ask for an answer after 1500 ms. In the third, timeout alone would stop it at 1000
    // ms; it succeeds because 5000 ms replaces that limit, where taking the smaller of the two
    // would fail. In the last, 0 ms hands the decision back to timeout.
    const Case cases[] = {
        {"below a second", std::chrono::seconds(0), std::chrono::milliseconds(300), "/delay/1500", ErrorCode::OperationTimedOut},
        {"shorter than timeout", std::chrono::seconds(30), std::chrono::milliseconds(300), "/delay/1500", ErrorCode::OperationTimedOut},
        {"longer than timeout", std::chrono::seconds(1), std::chrono::milliseconds(5000), "/delay/1500", ErrorCode::Ok},
        {"unused", std::chrono::seconds(1), std::chrono::milliseconds(0), "/delay/1500", ErrorCode::OperationTimedOut},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        options.timeout = one.timeout;
        options.timeoutMs = one.timeoutMs;
        const auto start = std::chrono::steady_clock::now();
        const Response response = get(one.path);
        EXPECT_EQ(response.error.code, one.expected) << response.error.message;
        // Picks out the two cases that must stop early. The bound of 1200 ms leaves 900 ms for a
        // slow machine and still lies below the 1500 ms of the answer.
        if (one.timeoutMs.count() == 300) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
        }
    }
}

TEST_F(OptionsTest, RedirectsAreFollowedAndOnlyTheFinalResponseIsReported) {
    for (const std::string path : {"/redirect/3", "/absolute-redirect/3"}) {
        const Response response = get(path);
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << path << ": " << response.error.message;
        EXPECT_EQ(response.statusCode, 200) << path;
        EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK") << path;
        // A Location here would have leaked in from an earlier hop.
        EXPECT_EQ(response.headers.count("Location"), 0u) << path;
        // The number in the path counts down with each hop, so "/redirect/3" has to end at
        // "/redirect/0".
        EXPECT_EQ(parseEchoReport(response.text).path(), path.substr(0, path.size() - 1) + "0");
    }
}

TEST_F(OptionsTest, WithoutFollowingTheRedirectIsTheResponse) {
    options.followRedirects = false;
    const Response response = get("/redirect/2");
    EXPECT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    // A redirect that is not followed is a normal answer with its own status and headers, not an
    // error.
    EXPECT_EQ(response.statusCode, 302);
    EXPECT_EQ(response.reason, "Found");
    EXPECT_EQ(response.headers.at("Location"), "/redirect/1");
}

TEST_F(OptionsTest, MaxRedirectsLimitsTheHopsFollowed) {
    struct Case {
        std::int32_t maxRedirects;
        std::string path;
        ErrorCode expected;
    };
    // A limit of 0 makes the first redirect an error, unlike followRedirects = false, which
    // returns it. A limit of 1 allows exactly one hop, and -1 lifts the limit, shown with 60 hops.
    // The loop has no end of its own, so only the limit stops it.
    for (const Case& c : std::vector<Case>{
             {0, "/redirect/1", ErrorCode::TooManyRedirects},
             {1, "/redirect/1", ErrorCode::Ok},
             {1, "/redirect/2", ErrorCode::TooManyRedirects},
             {-1, "/redirect/60", ErrorCode::Ok},
             {50, "/redirect-loop", ErrorCode::TooManyRedirects},
         }) {
        options.maxRedirects = c.maxRedirects;
        const Response response = get(c.path);
        EXPECT_EQ(response.error.code, c.expected) << c.maxRedirects << " " << c.path;
        if (c.expected == ErrorCode::Ok) {
            EXPECT_EQ(response.statusCode, 200) << c.path;
        } else {
            EXPECT_FALSE(response.error.message.empty());
        }
    }
}

// 303 is the exception: see the method tests on the wire.
TEST_F(OptionsTest, PostStaysAPostAcrossRedirects) {
    // For 301 and 302 many clients switch to GET and drop the body; this one must repeat both
    // method and body, as 307 and 308 demand.
    for (const std::string status : {"301", "302", "307", "308"}) {
        Request request;
        request.url = Url(server.url("/redirect-to"));
        request.url.addParameter("url", "/echo");
        request.url.addParameter("status", status);
        const Response response = client->post(request, std::string("payload"), options);
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        const EchoReport echo = parseEchoReport(response.text);
        EXPECT_EQ(echo.method, "POST") << status;
        EXPECT_EQ(echo.body, "payload") << status;
    }
}

// The proxy's own scheme plays no part; its credentials go to it, and the
// response names it without them.
TEST_F(OptionsTest, ProxyRoutesTheRequestWhateverItsScheme) {
    ProxyServer proxy;
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    for (const std::string scheme : {"http://", "https://", "socks5://", ""}) {
        // The password contains an @, written as %40 so that it does not end the credentials
        // early.
        options.proxy = scheme + "user:s%40cret@" + address;
        Request request;
        // Names under .invalid do not resolve, so an answer can only have come through the proxy.
        request.url = Url("http://service.invalid/data?x=1");
        const Response response = client->get(request, options);
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << scheme << ": " << response.error.message;
        const EchoReport echo = parseEchoReport(response.text);
        EXPECT_TRUE(echo.viaProxy) << scheme;
        EXPECT_EQ(echo.target, "http://service.invalid/data?x=1") << scheme;
        // base64 of "user:s@cret".
        EXPECT_EQ(echo.header("Proxy-Authorization"), "Basic dXNlcjpzQGNyZXQ=") << scheme;
        EXPECT_EQ(response.proxy, "http://" + address) << scheme;
    }
    // One request for each of the four spellings, with no attempt to reach a server directly.
    EXPECT_EQ(proxy.requestCount(), 4u);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(OptionsTest, ProxyIsUsedOnlyWhenSet) {
    ProxyServer proxy;
    const Response direct = get("/echo");
    ASSERT_EQ(direct.error.code, ErrorCode::Ok) << direct.error.message;
    EXPECT_FALSE(parseEchoReport(direct.text).viaProxy);
    EXPECT_EQ(direct.proxy, "");
    EXPECT_EQ(proxy.requestCount(), 0u);
}

// Nothing is sent, and the message does not repeat the text, which may hold
// a password.
TEST_F(OptionsTest, MalformedProxyIsRefused) {
    ProxyServer proxy;
    const std::string port = std::to_string(proxy.port());
    // Faults in the host, port, scheme and brackets. Ports must lie in 1 to 65535, so both 0 and
    // 65536 are refused. Several texts carry the real proxy's port, so a lenient parser could
    // reach it and raise its count.
    for (const std::string& text : std::vector<std::string>{
             "http://", "http://user:secret@", ":" + port, "127.0.0.1:", "127.0.0.1:0",
          "127.0.0.1:65536", "127.0.0.1:80x", "127.0.0.1:-1", "proxy host:" + port,
          "1http://127.0.0.1:" + port, "[::1:" + port, "[::1]x", "a:b:" + port}) {
        options.proxy = text;
        const Response response = get("/echo");
        EXPECT_EQ(response.error.code, ErrorCode::ProxyResolutionFailure) << text;
        // rfind with position 0 matches only at the start, so this tests the prefix.
        EXPECT_EQ(response.error.message.rfind("Options::proxy cannot be used: ", 0), 0u)
            << text << ": " << response.error.message;
        EXPECT_EQ(response.error.message.find("secret"), std::string::npos);
    }
    EXPECT_EQ(proxy.requestCount(), 0u);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(OptionsTest, ProxyAuthorizationGoesToTheProxyOnly) {
    Request request = Velgar::Testing::requestFor(server.url("/echo"));
    // Set by the caller as an ordinary request header, not derived from credentials in
    // Options::proxy.
    request.headers["Proxy-Authorization"] = "Basic Y2FsbGVyOnB3";
    // Direct: there is no proxy to send it to.
    const Response direct = client->get(request, options);
    ASSERT_EQ(direct.error.code, ErrorCode::Ok) << direct.error.message;
    EXPECT_FALSE(parseEchoReport(direct.text).hasHeader("Proxy-Authorization"));
    // A proxy that forwards the request is its recipient.
    ProxyServer proxy;
    options.proxy = proxy.address();
    const Response forwarded = client->get(request, options);
    ASSERT_EQ(forwarded.error.code, ErrorCode::Ok) << forwarded.error.message;
    // ProxyServer answers by itself with an echo of what it received, so this is the header as the
    // proxy saw it.
    EXPECT_EQ(parseEchoReport(forwarded.text).header("Proxy-Authorization"), "Basic Y2FsbGVyOnB3");
}

// Through a tunnel the proxy sees only the CONNECT: a caller's
// Proxy-Authorization goes with that, never inside the tunnel to the origin.
TEST(ProxyTunnel, ProxyAuthorizationGoesWithTheConnectOnly) {
    // An https origin makes the client open a tunnel with CONNECT instead of asking the proxy to
    // forward the request.
    TestServer origin(TestServer::Tls::On);
    TunnelProxy proxy;
    ClientSettings settings;
    // The test server's certificate is not trusted, and the handshake inside the tunnel would fail
    // with verification on.
    settings.tls.verifyPeer = false;
    const auto client = createHttpClient(HttpClientType::Cpr, settings);
    Request request = Velgar::Testing::requestFor(origin.url("/echo"));
    request.headers["Proxy-Authorization"] = "Basic Y2FsbGVyOnB3";
    Options options;
    options.proxy = proxy.address();
    const Response response = client->get(request, options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    // The origin echoes the request as it came out of the tunnel, so a header sent to the wrong
    // side would show here.
    EXPECT_FALSE(parseEchoReport(response.text).hasHeader("Proxy-Authorization"));
    const std::vector<std::string> heads = proxy.heads();
    // Exactly one head: the request itself passes through encrypted and must not appear as a
    // second one.
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].rfind("CONNECT ", 0), 0u) << heads[0];
    // The line breaks on both sides make this match a whole header line, not a part of another
    // one.
    EXPECT_NE(heads[0].find("\r\nProxy-Authorization: Basic Y2FsbGVyOnB3\r\n"), std::string::npos)
        << heads[0];
    EXPECT_EQ(response.proxy, proxy.address());
}

// Without Options::proxy the environment names the proxy, read as curl reads
// it; the response says which one, and no credential reaches the trace.
TEST(EnvironmentProxy, ReadReportedAndKeptOutOfTheTrace) {
    OrbTest::ScopedProxyEnvironment environment;
    TestServer server;
    ProxyServer proxy;
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    // curl reads this variable in lower case only, unlike the other proxy variables.
    environment.set("http_proxy", "http://bob:pw@" + address);
    std::vector<std::string> trace;
    ClientSettings settings;
    // The callback holds a reference to trace, which is declared before the client and therefore
    // outlives it.
    settings.trace = [&trace](TraceKind, const std::string& line) { trace.push_back(line); };
    const auto client = createHttpClient(HttpClientType::Cpr, settings);
    const Response response = client->get(Velgar::Testing::requestFor(server.url("/echo")), {});
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    const EchoReport echo = parseEchoReport(response.text);
    EXPECT_TRUE(echo.viaProxy);
    EXPECT_EQ(echo.header("Proxy-Authorization"), "Basic Ym9iOnB3");
    EXPECT_EQ(response.proxy, "http://" + address);
    // Without this check an empty trace would pass the loop below without testing anything.
    ASSERT_FALSE(trace.empty());
    // The credentials are looked for in each form they take: the password, the user name and the
    // base64 of "bob:pw" that goes into the header.
    for (const std::string& line : trace) {
        EXPECT_EQ(line.find("pw"), std::string::npos) << line;
        EXPECT_EQ(line.find("bob"), std::string::npos) << line;
        EXPECT_EQ(line.find("Ym9iOnB3"), std::string::npos) << line;
    }
}

TEST(EnvironmentProxy, DirectAndNoProxyGoAroundIt) {
    OrbTest::ScopedProxyEnvironment environment;
    TestServer server;
    ProxyServer proxy;
    environment.set("http_proxy", proxy.address());
    const auto client = createHttpClient(HttpClientType::Cpr);
    Options options;
    // An explicit direct choice beats the environment. An empty proxy option would leave the
    // decision to http_proxy.
    options.proxy = "DIRECT://";
    const Response direct = client->get(Velgar::Testing::requestFor(server.url("/echo")), options);
    ASSERT_EQ(direct.error.code, ErrorCode::Ok) << direct.error.message;
    EXPECT_FALSE(parseEchoReport(direct.text).viaProxy);
    EXPECT_EQ(direct.proxy, "");
    // Set after the client was created and still effective, so the environment is not fixed at
    // creation.
    environment.set("no_proxy", "localhost,127.0.0.1");
    const Response exempt = client->get(Velgar::Testing::requestFor(server.url("/echo")), {});
    ASSERT_EQ(exempt.error.code, ErrorCode::Ok) << exempt.error.message;
    EXPECT_FALSE(parseEchoReport(exempt.text).viaProxy);
    EXPECT_EQ(exempt.proxy, "");
    EXPECT_EQ(proxy.requestCount(), 0u);
    // Both requests arrived here, the first by the option and the second by the exemption.
    EXPECT_EQ(server.requestCount(), 2u);
}

// Decided for every hop: a redirect from an exempt host to another goes
// through the proxy, and the response names the final hop's.
TEST(EnvironmentProxy, DecidedForEveryHop) {
    OrbTest::ScopedProxyEnvironment environment;
    TestServer server;
    ProxyServer proxy;
    environment.set("http_proxy", proxy.address());
    environment.set("no_proxy", "localhost");
    const std::string port = std::to_string(server.port());
    Request request = Velgar::Testing::requestFor("http://localhost:" + port + "/redirect-to");
    request.url.addParameter("url", "http://127.0.0.1:" + port + "/echo");
    const auto client = createHttpClient(HttpClientType::Cpr);
    const Response response = client->get(request, {});
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_EQ(response.redirectCount, 1);
    EXPECT_TRUE(parseEchoReport(response.text).viaProxy);
    EXPECT_EQ(response.proxy, proxy.address());
    // The server saw just the first hop. The second went to the proxy, which answered it without
    // passing it on.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(proxy.requestCount(), 1u);
}

TEST_F(OptionsTest, CancelledFromTheStartDeliversNothing) {
    for (const bool withWriteCallback : {false, true}) {
        int chunks = 0;
        options.isCancelled = [] { return true; };
        // The fixture's options last through the loop, so the callback is reset before each round
        // decides whether to set one.
        options.writeCallback = nullptr;
        if (withWriteCallback) {
            options.writeCallback = [&chunks](std::string) { ++chunks; };
        }
        const Response response = get("/bytes/100000");
        EXPECT_EQ(response.error.code, ErrorCode::RequestCancelled) << withWriteCallback;
        EXPECT_FALSE(response.error.message.empty());
        EXPECT_EQ(chunks, 0);
        // Asks only that the body is not complete.
        EXPECT_LT(response.text.size(), 100000u);
    }
}

TEST_F(OptionsTest, CancellationStopsARunningTransfer) {
    bool stop = false;
    std::string received;
    // The first chunk sets stop, and the transfer ends when the client next asks. Both callbacks
    // refer to locals of this test, so no transfer may use these options after it returns.
    options.isCancelled = [&stop] { return stop; };
    options.writeCallback = [&](std::string chunk) {
        received += chunk;
        stop = true;
    };
    const auto started = std::chrono::steady_clock::now();
    const Response response = get("/trickle?count=100&size=10&interval=100");
    EXPECT_EQ(response.error.code, ErrorCode::RequestCancelled);
    // The head had arrived before the cancellation, so its status is kept, unlike the 0 after a
    // timeout without an answer.
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_FALSE(received.empty());
    // The whole body would be 100 chunks of 10 bytes, 1000 in all.
    EXPECT_LT(received.size(), 1000u);
    // Well before the ten seconds the whole body takes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(OptionsTest, WriteCallbackReceivesTheWholeBodyInOrder) {
    // One body announces its length and the other is streamed without one; both must reach the
    // callback complete.
    for (const std::string path : {"/bytes/300000", "/stream-bytes/300000"}) {
        std::string received;
        int chunks = 0;
        options.writeCallback = [&](std::string chunk) {
            received += chunk;
            ++chunks;
        };
        const Response response = get(path);
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        // The body goes to the callback or into text, not to both.
        EXPECT_TRUE(response.text.empty()) << path;
        EXPECT_GT(chunks, 1) << path;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 300000-byte strings on a
        // failure.
        EXPECT_TRUE(received == patternBytes(300000)) << path;
    }
}

TEST_F(OptionsTest, WithoutWriteCallbackTheBodyIsInText) {
    const Response response = get("/stream-bytes/300000");
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_TRUE(response.text == patternBytes(300000));
}

TEST_F(OptionsTest, ProgressIsReportedForAKnownLengthOnly) {
    struct Case {
        std::string path;
        bool reports;
    };
    for (const Case& c : std::vector<Case>{
             {"/bytes/2000000", true},
             {"/stream-bytes/2000000", false},  // no length announced
             {"/bytes/1000", false},            // below 1024 bytes
         }) {
        std::vector<std::pair<std::int64_t, std::int64_t>> reports;
        // Zero turns off the thinning by time, so a missing report can only come from the rules on
        // length.
        options.progressInterval = std::chrono::milliseconds(0);
        options.progressCallback = [&reports](std::int64_t downloaded, std::int64_t total) {
            reports.emplace_back(downloaded, total);
        };
        const Response response = get(c.path);
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        if (!c.reports) {
            EXPECT_TRUE(reports.empty()) << c.path;
            continue;
        }
        ASSERT_FALSE(reports.empty()) << c.path;
        // The total stays the same while the downloaded count rises strictly, so neither a report
        // of 0 bytes nor a repeated one is allowed. The last report is not required to equal the
        // total.
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].second, 2000000);
            EXPECT_GT(reports[i].first, 0);
            EXPECT_LE(reports[i].first, 2000000);
            if (i > 0) {
                EXPECT_GT(reports[i].first, reports[i - 1].first);
            }
        }
    }
}

TEST_F(OptionsTest, ALongProgressIntervalThinsTheReports) {
    int frequent = 0;
    options.progressInterval = std::chrono::milliseconds(0);
    options.progressCallback = [&frequent](std::int64_t, std::int64_t) { ++frequent; };
    // Paced, so that the reports of a fast loopback transfer cannot all fall
    // within one tick of the millisecond clock.
    ASSERT_EQ(get("/paced?count=8&size=4000&interval=5").error.code, ErrorCode::Ok);

    int thinned = 0;
    // No second report can fall due within an hour, so at most one remains.
    options.progressInterval = std::chrono::hours(1);
    options.progressCallback = [&thinned](std::int64_t, std::int64_t) { ++thinned; };
    ASSERT_EQ(get("/paced?count=8&size=4000&interval=5").error.code, ErrorCode::Ok);
    EXPECT_LE(thinned, 1);
    // If one report survives the thinning, the first transfer must have made at least two.
    EXPECT_GT(frequent, thinned);
}

TEST_F(OptionsTest, LowSpeedLimitAbortsATrickle) {
    // The trickle brings one byte every 100 ms, about 10 bytes a second against the 100000
    // demanded, and one second below that is enough to abort. Left alone it would run for about
    // ten seconds, so the bound of five tells the two apart.
    options.lowSpeedLimit = 100000;
    options.lowSpeedTime = 1;
    const auto started = std::chrono::steady_clock::now();
    const Response response = get("/trickle?count=100&size=1&interval=100");
    EXPECT_EQ(response.error.code, ErrorCode::OperationTimedOut);
    EXPECT_FALSE(response.error.message.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(OptionsTest, LowSpeedLimitNeedsBothFieldsPositive) {
    // In each pair one field is zero or negative, which switches the limit off instead of failing
    // the request. All three one-byte chunks must then arrive.
    for (const auto& [limit, seconds] :
         std::vector<std::pair<std::int32_t, std::int32_t>>{{100000, 0}, {0, 1}, {-1, 1}, {100000, -1}}) {
        options.lowSpeedLimit = limit;
        options.lowSpeedTime = seconds;
        const Response response = get("/trickle?count=3&size=1&interval=50");
        EXPECT_EQ(response.error.code, ErrorCode::Ok) << limit << " " << seconds;
        EXPECT_EQ(response.text, "xxx");
    }
}

}  // namespace
