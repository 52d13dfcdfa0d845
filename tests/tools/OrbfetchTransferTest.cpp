// How orbfetch carries transfers out: time limits, retries, redirects, the
// low-speed abort, proxies and forced protocols.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <utility>
#include <string>
#include <thread>

#include <stdlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "OrbfetchProcess.h"
#include "Support/CountingServer.h"
#include "Support/EchoReport.h"
#include "Support/NginxServer.h"
#include "Support/ProxyServer.h"
#include "Support/RawServer.h"
#include "Support/ScriptedServer.h"
#include "Support/TestServer.h"

namespace {

using Orbfetch::Testing::OrbfetchProcess;
using Orbfetch::Testing::runOrbfetch;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using Velgar::Testing::CountingServer;
using Velgar::Testing::EchoReport;
using Velgar::Testing::parseEchoReport;
using Velgar::Testing::ProxyServer;
using Velgar::Testing::ScriptedServer;
using Velgar::Testing::TestServer;

class OrbfetchTransfer : public testing::Test {
protected:
    TestServer server;
};

TEST_F(OrbfetchTransfer, RetryTimeoutsTurnATimeOutIntoSuccess) {
    const auto result = runOrbfetch({"--retry-timeouts", "1,5", server.url("/delay/1500")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "delayed");
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(OrbfetchTransfer, RetryTimeoutsGiveUpAfterTheLastAttempt) {
    const auto result = runOrbfetch({"--retry-timeouts", "1,1", server.url("/delay/3000")});
    EXPECT_EQ(result.exitCode, 28);
    EXPECT_THAT(result.err, HasSubstr("OperationTimedOut"));
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(OrbfetchTransfer, RedirectsAreFollowedByDefault) {
    const auto result = runOrbfetch({server.url("/redirect/3")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(parseEchoReport(result.out).target, "/redirect/0");
}

TEST_F(OrbfetchTransfer, NoFollowPrintsTheRedirectItself) {
    for (const char* option : {"--no-follow", "--no-location"}) {
        SCOPED_TRACE(option);
        const std::size_t before = server.requestCount();
        const auto result = runOrbfetch({option, "-i", server.url("/redirect/2")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.out, StartsWith("HTTP/1.1 302"));
        EXPECT_THAT(result.out, HasSubstr("\r\nLocation: /redirect/1\r\n"));
        EXPECT_EQ(server.requestCount() - before, 1u);
    }
}

TEST_F(OrbfetchTransfer, MaxRedirectsLimitsTheChain) {
    for (const char* option : {"--max-redirects", "--max-redirs"}) {
        SCOPED_TRACE(option);
        const auto enough = runOrbfetch({option, "2", server.url("/redirect/2")});
        EXPECT_EQ(enough.exitCode, 0) << enough.err;
        const auto tooFew = runOrbfetch({"-L", option, "1", server.url("/redirect/2")});
        EXPECT_EQ(tooFew.exitCode, 3);
    }
}

// Fractions of a second: 0.5 s ends a 3 s wait well within a second, and
// 1.5 s lets a 1 s wait through, which a limit cut to whole seconds would not.
TEST_F(OrbfetchTransfer, TimeoutTakesFractionsOfASecond) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    const Case cases[] = {
        {{"--timeout", "0.5", server.url("/delay/3000")}, 28},
        {{"-m", ".5", server.url("/delay/3000")}, 28},
        {{"--max-time", "1.5", server.url("/delay/1000")}, 0},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(testing::PrintToString(one.arguments));
        const auto start = std::chrono::steady_clock::now();
        const auto result = runOrbfetch(one.arguments);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.exitCode, one.exitCode) << result.err;
        if (one.exitCode == 28) {
            EXPECT_THAT(result.err, HasSubstr("OperationTimedOut"));
            EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
        } else {
            EXPECT_EQ(result.out, "delayed");
        }
    }
}

TEST_F(OrbfetchTransfer, LowSpeedAbortsATrickle) {
    // 10 bytes every 100 ms stays far below 1000 bytes per second.
    const auto result = runOrbfetch({"--low-speed", "1000:1", server.url("/trickle?count=50&size=10&interval=100")});
    EXPECT_EQ(result.exitCode, 28);
    EXPECT_THAT(result.err, HasSubstr("OperationTimedOut (8)"));
}

TEST_F(OrbfetchTransfer, ProxySendsTheRequestThroughTheProxy) {
    ProxyServer proxy;
    for (const char* option : {"--proxy", "-x"}) {
        SCOPED_TRACE(option);
        const auto result = runOrbfetch({option, proxy.address(), "http://orbfetch.invalid/through?x=1"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const EchoReport echo = parseEchoReport(result.out);
        EXPECT_TRUE(echo.viaProxy);
        EXPECT_EQ(echo.target, "http://orbfetch.invalid/through?x=1");
        EXPECT_FALSE(echo.hasHeader("Proxy-Authorization"));
    }
}

// user:password@ of the proxy URL (%-escapes decoded) authenticates to the
// proxy; no_proxy routes no host around it, and the trace hides it.
TEST_F(OrbfetchTransfer, ProxyCredentialsAuthenticateToTheProxy) {
    ProxyServer proxy;
    // curl's form without a scheme.
    const std::string address = "reader:p%40ss@127.0.0.1:" + std::to_string(proxy.port());
    const auto result =
        runOrbfetch({"-v", "-x", address, "http://orbfetch.invalid/through"}, {{"no_proxy", "orbfetch.invalid"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const EchoReport echo = parseEchoReport(result.out);
    EXPECT_TRUE(echo.viaProxy);
    EXPECT_EQ(echo.header("Proxy-Authorization"), "Basic cmVhZGVyOnBAc3M=");
    EXPECT_THAT(result.err, HasSubstr("\n> Proxy-Authorization: [hidden]\n"));
    EXPECT_THAT(result.err, Not(HasSubstr("cmVhZGVyOnBAc3M")));
    EXPECT_THAT(result.err, Not(HasSubstr("p%40ss")));
    EXPECT_THAT(result.err, Not(HasSubstr("p@ss")));
}

// libcurl itself reads http_proxy, so the system proxy shows where it differs:
// it replaces an explicit --proxy, which libcurl's own reading never does.
TEST_F(OrbfetchTransfer, SystemProxyReplacesProxyWithTheEnvironmentsOne) {
    ProxyServer system;
    ProxyServer explicitProxy;
    const std::map<std::string, std::string> environment{{"http_proxy", system.address()}};

    const auto without = runOrbfetch({"--proxy", explicitProxy.address(), "http://orbfetch.invalid/a"}, environment);
    ASSERT_EQ(without.exitCode, 0) << without.err;
    EXPECT_EQ(explicitProxy.requestCount(), 1u);
    EXPECT_EQ(system.requestCount(), 0u);

    const auto with = runOrbfetch({"--system-proxy", "--proxy", explicitProxy.address(), "http://orbfetch.invalid/b"},
                                  environment);
    ASSERT_EQ(with.exitCode, 0) << with.err;
    const EchoReport echo = parseEchoReport(with.out);
    EXPECT_TRUE(echo.viaProxy);
    EXPECT_EQ(echo.target, "http://orbfetch.invalid/b");
    EXPECT_EQ(system.requestCount(), 1u);
    EXPECT_EQ(explicitProxy.requestCount(), 1u);
}

TEST_F(OrbfetchTransfer, SystemProxyWithoutAnEntryForTheProtocolKeepsProxy) {
    ProxyServer chosen;
    ProxyServer other;
    const auto result = runOrbfetch({"--system-proxy", "--proxy", chosen.address(), "http://orbfetch.invalid/kept"},
                                    {{"https_proxy", other.address()}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(parseEchoReport(result.out).viaProxy);
    EXPECT_EQ(chosen.requestCount(), 1u);
    EXPECT_EQ(other.requestCount(), 0u);
}

TEST_F(OrbfetchTransfer, ForceHttpReachesAPlainServerGivenAnHttpsUrl) {
    std::string url = server.url("/echo/forced");
    url.replace(0, 4, "https");
    const auto plain = runOrbfetch({url});
    EXPECT_EQ(plain.exitCode, 35) << "the https URL itself cannot reach a plain server";
    const auto forced = runOrbfetch({"--force-http", url});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(parseEchoReport(forced.out).target, "/echo/forced");
}

TEST_F(OrbfetchTransfer, ForceHttpsSpeaksTlsToTheServer) {
    // The TLS server's certificate is self-signed and trusted by nobody, so the
    // forced request fails in the handshake, where plain HTTP would have been
    // answered with a TLS alert or a closed connection.
    TestServer tls(TestServer::Tls::On);
    std::string url = tls.url("/echo");
    url.replace(0, 5, "http");
    const auto plain = runOrbfetch({url});
    EXPECT_EQ(plain.exitCode, 3);
    EXPECT_THAT(plain.err, Not(HasSubstr("Ssl")));
    const auto result = runOrbfetch({"--force-https", url});
    EXPECT_EQ(result.exitCode, 35);
    EXPECT_THAT(result.err, testing::ContainsRegex("Ssl[A-Za-z]*Error|SslConnectError"));
}

// TLS trust and identity through --cacert, --capath, -k, --cert and --key,
// against a server with a certificate nobody trusts by default.
TEST(OrbfetchTls, TrustAndClientCertificatesAsTheOptionsSay) {
    CountingServer server(CountingServer::Tls::On);
    CountingServer strict(CountingServer::Tls::RequireClientCertificate);
    std::string folder = "/tmp/orbfetch-capath-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    // A folder of certificates under their hash names, as c_rehash leaves it.
    const auto rehash = OrbfetchProcess::runShell("cp '" + server.certificateFile() + "' '" + folder +
                                                  "/server.pem' && openssl rehash '" + folder + "'");
    ASSERT_EQ(rehash.exitCode, 0) << rehash.err;
    const std::string url = server.url("/bytes/10");
    const std::string strictUrl = strict.url("/bytes/10");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        const char* error;
        // Where the timing of the network decides between two.
        int orExitCode = -1;
    };
    const Case cases[] = {
        {"untrusted", {url}, 35, "SslRemoteCertificateError"},
        {"cacert", {"--cacert", server.certificateFile(), url}, 0, ""},
        {"capath", {"--capath", folder, url}, 0, ""},
        {"insecure", {"-k", url}, 0, ""},
        // curl's own number for a CA file that cannot be read.
        {"missing cacert", {"--cacert", folder + "/missing.pem", url}, 77, "missing.pem"},
        // Refused by an alert after a TLS 1.3 handshake, which the client
        // meets as it reads its answer, or as it still sends its request.
        {"no client certificate", {"--cacert", strict.certificateFile(), strictUrl}, 56, "Network", 55},
        {"client certificate", {"--cacert", strict.certificateFile(), "--cert", strict.clientCertificateFile(),
                                "--key", strict.clientKeyFile(), strictUrl}, 0, ""},
        {"key of another certificate", {"--cacert", strict.certificateFile(), "--cert",
                                        strict.clientCertificateFile(), "--key", strict.otherKeyFile(), strictUrl},
         35, "SslLocalCertificateError"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        const auto result = runOrbfetch(one.arguments);
        if (result.exitCode != one.orExitCode) {
            EXPECT_EQ(result.exitCode, one.exitCode) << result.err;
        }
        EXPECT_THAT(result.err, HasSubstr(one.error));
        if (one.exitCode == 0) {
            EXPECT_EQ(result.out, std::string(10, 'x'));
        }
    }
    OrbfetchProcess::runShell("rm -rf '" + folder + "'");
}

TEST(OrbfetchTls, HttpVersionOptionsAgainstAServerOfferingHttp2) {
    if (!Velgar::Testing::NginxServer::available()) {
        GTEST_SKIP() << "nginx is not installed";
    }
    Velgar::Testing::NginxServer nginx;
    const std::string url = nginx.url("/hello.txt");
    for (const auto& [option, statusLine] : {std::pair<std::string, std::string>{"--http1.1", "HTTP/1.1 200"},
                                             {"--http2", "HTTP/2 200"}}) {
        SCOPED_TRACE(option);
        const auto result = runOrbfetch({option, "-i", "--cacert", nginx.certificateFile(), url});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.out, StartsWith(statusLine));
        EXPECT_THAT(result.out, testing::EndsWith("\r\n\r\nhello\n"));
    }
}

// A socket listening on 127.0.0.1 with `backlog`, on a port the OS chooses,
// which `address` then holds.
int listenOnLoopback(int backlog, sockaddr_in& address) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, backlog) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    return listener;
}

// A listener that never accepts, its queue filled: a new connection's SYN
// goes unanswered, as with a host that drops packets, but on loopback.
class UnansweredPort {
public:
    UnansweredPort() {
        sockaddr_in address{};
        listener_ = listenOnLoopback(0, address);
        port_ = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(filler);
        }
    }
    ~UnansweredPort() {
        for (const int filler : fillers_) {
            close(filler);
        }
        close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// Reads one request, sends the head of a long answer and resets the
// connection (SO_LINGER 0), so that the client's next read fails.
class ResettingServer {
public:
    ResettingServer() {
        sockaddr_in address{};
        listener_ = listenOnLoopback(1, address);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            char request[4096];
            (void)!read(connection, request, sizeof request);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
            (void)!write(connection, head.data(), head.size());
            const linger reset{1, 0};
            setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(connection);
        });
    }
    ~ResettingServer() {
        // Wakes the accept when no client came.
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(OrbfetchConnections, ConnectTimeoutEndsAConnectionThatIsNotAnswered) {
    UnansweredPort unanswered;
    const std::string url = "http://127.0.0.1:" + std::to_string(unanswered.port()) + "/";
    const auto start = std::chrono::steady_clock::now();
    const auto result = runOrbfetch({"--connect-timeout", "0.5", "--timeout", "10", url});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.exitCode, 28) << result.err;
    EXPECT_THAT(result.err, HasSubstr("OperationTimedOut"));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(OrbfetchConnections, TheUrlsOfOneRunShareAConnection) {
    CountingServer server;
    const auto result = runOrbfetch({server.url("/bytes/5"), server.url("/bytes/6"), server.url("/bytes/7")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, std::string(18, 'x'));
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(server.distinctClientPorts(), 1u);
}

TEST_F(OrbfetchTransfer, VerbosePrintsBothHeadsToStderrWithoutCredentials) {
    const auto result = runOrbfetch({"-v", "-u", "reader:s3cret", "-H", "X-Shown: yes", server.url("/echo/traced")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(parseEchoReport(result.out).target, "/echo/traced");
    EXPECT_THAT(result.err, HasSubstr("\n> GET /echo/traced HTTP/1.1\n"));
    EXPECT_THAT(result.err, HasSubstr("\n> X-Shown: yes\n"));
    EXPECT_THAT(result.err, HasSubstr("\n> Authorization: [hidden]\n"));
    EXPECT_THAT(result.err, HasSubstr("\n< HTTP/1.1 200 OK\n"));
    EXPECT_THAT(result.err, testing::ContainsRegex("(^|\n)\\* "));
    EXPECT_THAT(result.err, Not(HasSubstr("cmVhZGVyOnMzY3JldA")));
    EXPECT_THAT(result.err, Not(HasSubstr("s3cret")));
}

// --retry: the retry policy's answers and failures are retried, with its
// back-off; a POST only when it cannot have arrived.
TEST(OrbfetchRetry, RetriesWhatThePolicyRetries) {
    using Answer = ScriptedServer::Answer;
    const Answer busy{503, {{"Retry-After", "0"}}, "busy"};
    const Answer ready{200, {}, "ready"};
    struct Case {
        const char* name;
        std::vector<Answer> script;
        std::vector<std::string> arguments;
        int exitCode;
        std::size_t requests;
        const char* out;
    };
    const Case cases[] = {
        {"two busy answers", {busy, busy, ready}, {"--retry", "3"}, 0, 3, "ready"},
        {"too few retries", {busy, busy, ready}, {"--fail", "--retry", "1"}, 22, 2, ""},
        {"no retry option", {busy, ready}, {}, 0, 1, "busy"},
        {"a POST that arrived", {busy, ready}, {"--retry", "3", "--data", "x"}, 0, 1, "busy"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        ScriptedServer server(one.script);
        auto arguments = one.arguments;
        arguments.push_back(server.url("/work"));
        const auto result = runOrbfetch(arguments);
        EXPECT_EQ(result.exitCode, one.exitCode) << result.err;
        EXPECT_EQ(server.requests().size(), one.requests);
        EXPECT_EQ(result.out, one.out);
    }
}

TEST(OrbfetchRetry, ARefusedConnectionIsRetried) {
    const int port = Velgar::Testing::closedLoopbackPort();
    const auto start = std::chrono::steady_clock::now();
    const auto result = runOrbfetch({"--retry", "1", "http://127.0.0.1:" + std::to_string(port) + "/"});
    EXPECT_EQ(result.exitCode, 7);
    // One back-off of up to a second (full jitter) between the two attempts.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(OrbfetchRetry, RetryMaxTimeStartsNoRetryAfterItsLimit) {
    // Quick retries within the limit go on as usual.
    ScriptedServer quick({ScriptedServer::Answer{503, {{"Retry-After", "0"}}, "busy"}});
    const auto within = runOrbfetch({"--retry", "2", "--retry-max-time", "5", quick.url("/busy")});
    EXPECT_EQ(within.exitCode, 0) << within.err;
    EXPECT_EQ(quick.requests().size(), 3u);

    // A 4 s wait that the 1 s limit cuts short: the outcome is the last answer.
    ScriptedServer slow({ScriptedServer::Answer{503, {{"Retry-After", "4"}}, "busy"}});
    const auto start = std::chrono::steady_clock::now();
    const auto result = runOrbfetch({"--fail", "--retry", "10", "--retry-max-time", "1", slow.url("/busy")});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.exitCode, 22) << result.err;
    EXPECT_THAT(result.err, HasSubstr("no retry after 1 s (--retry-max-time)"));
    EXPECT_THAT(result.err, HasSubstr("HTTP 503"));
    EXPECT_EQ(slow.requests().size(), 1u);
    EXPECT_LT(elapsed, std::chrono::seconds(3));
}

// A download whose connection stalls part-way continues with a range request
// for the rest of the same entity: the file holds each byte once.
TEST(OrbfetchRetry, ATimedOutDownloadContinuesWhereItStopped) {
    const std::string body = Velgar::Testing::patternBytes(200000);
    ScriptedServer::Answer stalled{200, {{"ETag", "\"v1\""}}, body, 50000, true};
    ScriptedServer::Answer whole{200, {{"ETag", "\"v1\""}}, body, std::string::npos, true};
    ScriptedServer server({stalled, whole});
    const auto result = runOrbfetch({"--retry-timeouts", "1,5", server.url("/big")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, body);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(Velgar::Testing::headerOf(server.requests()[1], "Range"), "bytes=50000-");
}

// After a URL that fails the later ones still run, and the run ends with the
// first failure's status; --fail-early stops at it.
TEST_F(OrbfetchTransfer, SeveralUrlsGoOnAfterAFailureUnlessFailEarly) {
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(Velgar::Testing::closedLoopbackPort()) + "/refused";
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::size_t requests;
        bool reachedTheLastUrl;
    };
    const Case cases[] = {
        {{refused, server.url("/echo/after")}, 7, 1, true},
        {{"--fail", server.url("/status/404"), refused, server.url("/echo/after")}, 22, 2, true},
        {{"--fail-early", refused, server.url("/echo/after")}, 7, 0, false},
        {{"--fail-early", "--fail", server.url("/status/503"), server.url("/echo/after")}, 22, 1, false},
    };
    std::size_t before = 0;
    for (const auto& one : cases) {
        SCOPED_TRACE(testing::PrintToString(one.arguments));
        const auto result = runOrbfetch(one.arguments);
        EXPECT_EQ(result.exitCode, one.exitCode) << result.err;
        EXPECT_EQ(server.requestCount() - before, one.requests);
        EXPECT_EQ(result.out.find("target /echo/after") != std::string::npos, one.reachedTheLastUrl);
        before = server.requestCount();
    }
}

// Each common transport failure has its own status, and its message names the
// URL, the ErrorCode and the transport's reason.
struct TransportFailure {
    const char* name;
    int exitCode;
    const char* error;
};

void PrintTo(const TransportFailure& failure, std::ostream* stream) {
    *stream << failure.name;
}

class OrbfetchTransportFailures : public testing::TestWithParam<TransportFailure> {};

TEST_P(OrbfetchTransportFailures, HaveTheirOwnExitStatus) {
    const std::string kind = GetParam().name;
    TestServer server;
    TestServer tls(TestServer::Tls::On);
    Velgar::Testing::RawServer silent(Velgar::Testing::RawServer::Mode::CloseWithoutAnswer);
    ResettingServer reset;
    Velgar::Testing::RawServer cut([](const std::string&, std::size_t) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
    });
    std::vector<std::string> arguments;
    if (kind == "Refused") {
        arguments = {"http://127.0.0.1:" + std::to_string(Velgar::Testing::closedLoopbackPort()) + "/refused"};
    } else if (kind == "TimedOut") {
        arguments = {"--timeout", "1", server.url("/delay/3000")};
    } else if (kind == "UntrustedCertificate") {
        arguments = {tls.url("/echo")};
    } else if (kind == "EmptyResponse") {
        arguments = {silent.url("/nothing")};
    } else if (kind == "BodyCutShort") {
        arguments = {cut.url("/cut")};
    } else if (kind == "ConnectionReset") {
        arguments = {reset.url("/reset")};
    } else if (kind == "TooManyRedirects") {
        arguments = {"--max-redirects", "1", server.url("/redirect/2")};
    }
    const auto result = runOrbfetch(arguments);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    EXPECT_THAT(result.err, StartsWith("orbfetch: " + arguments.back() + ": " + GetParam().error + ": "));
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Table, OrbfetchTransportFailures,
                         testing::Values(TransportFailure{"Refused", 7, "ConnectionFailure (1)"},
                                         TransportFailure{"TimedOut", 28, "OperationTimedOut (8)"},
                                         TransportFailure{"UntrustedCertificate", 35, "SslRemoteCertificateError (12)"},
                                         TransportFailure{"EmptyResponse", 3, "EmptyResponse (2)"},
                                         TransportFailure{"BodyCutShort", 18, "InternalError (4)"},
                                         TransportFailure{"ConnectionReset", 56, "NetworkReceiveError (6)"},
                                         TransportFailure{"TooManyRedirects", 3, "TooManyRedirects (16)"}),
                         [](const testing::TestParamInfo<TransportFailure>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

TEST(OrbfetchMessages, DoNotRepeatThePasswordOfAUrl) {
    const int port = Velgar::Testing::closedLoopbackPort();
    const auto result = runOrbfetch({"http://reader:s3cret@127.0.0.1:" + std::to_string(port) + "/private"});
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_THAT(result.err, HasSubstr("http://reader:***@127.0.0.1:"));
    EXPECT_THAT(result.err, Not(HasSubstr("s3cret")));
}

}  // namespace
