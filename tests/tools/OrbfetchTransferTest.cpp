// How orbfetch carries transfers out: time limits, retries, redirects, the
// low-speed abort, proxies and forced protocols.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "OrbfetchProcess.h"
#include "Support/EchoReport.h"
#include "Support/ProxyServer.h"
#include "Support/RawServer.h"
#include "Support/TestServer.h"

namespace {

using Orbfetch::Testing::runOrbfetch;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using Velgar::Testing::EchoReport;
using Velgar::Testing::parseEchoReport;
using Velgar::Testing::ProxyServer;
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
    const auto result = runOrbfetch({"--no-follow", "-i", server.url("/redirect/2")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, StartsWith("HTTP/1.1 302"));
    EXPECT_THAT(result.out, HasSubstr("\nLocation: /redirect/1\n"));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(OrbfetchTransfer, MaxRedirectsLimitsTheChain) {
    const auto enough = runOrbfetch({"--max-redirects", "2", server.url("/redirect/2")});
    EXPECT_EQ(enough.exitCode, 0) << enough.err;
    const auto tooFew = runOrbfetch({"--max-redirects", "1", server.url("/redirect/2")});
    EXPECT_EQ(tooFew.exitCode, 3);
}

TEST_F(OrbfetchTransfer, LowSpeedAbortsATrickle) {
    // 10 bytes every 100 ms stays far below 1000 bytes per second.
    const auto result = runOrbfetch({"--low-speed", "1000:1", server.url("/trickle?count=50&size=10&interval=100")});
    EXPECT_EQ(result.exitCode, 28);
    EXPECT_THAT(result.err, HasSubstr("OperationTimedOut (8)"));
}

TEST_F(OrbfetchTransfer, ProxySendsTheRequestThroughTheProxy) {
    ProxyServer proxy;
    const auto result = runOrbfetch({"--proxy", proxy.address(), "http://orbfetch.invalid/through?x=1"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const EchoReport echo = parseEchoReport(result.out);
    EXPECT_TRUE(echo.viaProxy);
    EXPECT_EQ(echo.target, "http://orbfetch.invalid/through?x=1");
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
        {{"--fail", server.url("/status/404"), refused, server.url("/echo/after")}, 4, 2, true},
        {{"--fail-early", refused, server.url("/echo/after")}, 7, 0, false},
        {{"--fail-early", "--fail", server.url("/status/503"), server.url("/echo/after")}, 4, 1, false},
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
    std::vector<std::string> arguments;
    if (kind == "Refused") {
        arguments = {"http://127.0.0.1:" + std::to_string(Velgar::Testing::closedLoopbackPort()) + "/refused"};
    } else if (kind == "TimedOut") {
        arguments = {"--timeout", "1", server.url("/delay/3000")};
    } else if (kind == "UntrustedCertificate") {
        arguments = {tls.url("/echo")};
    } else if (kind == "EmptyResponse") {
        arguments = {silent.url("/nothing")};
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
