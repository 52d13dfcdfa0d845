// How orbfetch carries transfers out: time limits, retries, redirects, the
// low-speed abort, proxies and forced protocols.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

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

TEST_F(OrbfetchTransfer, TimeoutEndsASlowAnswerAsATransportFailure) {
    const auto result = runOrbfetch({"--timeout", "1", server.url("/delay/3000")});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_THAT(result.err, HasSubstr(server.url("/delay/3000") + ": OperationTimedOut (8): "));
    EXPECT_EQ(result.out, "");
}

TEST_F(OrbfetchTransfer, RetryTimeoutsTurnATimeOutIntoSuccess) {
    const auto result = runOrbfetch({"--retry-timeouts", "1,5", server.url("/delay/1500")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "delayed");
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(OrbfetchTransfer, RetryTimeoutsGiveUpAfterTheLastAttempt) {
    const auto result = runOrbfetch({"--retry-timeouts", "1,1", server.url("/delay/3000")});
    EXPECT_EQ(result.exitCode, 3);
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
    EXPECT_THAT(tooFew.err, HasSubstr("TooManyRedirects (16)"));
}

TEST_F(OrbfetchTransfer, LowSpeedAbortsATrickle) {
    // 10 bytes every 100 ms stays far below 1000 bytes per second.
    const auto result = runOrbfetch({"--low-speed", "1000:1", server.url("/trickle?count=50&size=10&interval=100")});
    EXPECT_EQ(result.exitCode, 3);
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
    EXPECT_EQ(plain.exitCode, 3) << "the https URL itself cannot reach a plain server";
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
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_THAT(result.err, testing::ContainsRegex("Ssl[A-Za-z]*Error|SslConnectError"));
}

TEST_F(OrbfetchTransfer, ARefusedConnectionIsATransportFailure) {
    const int port = Velgar::Testing::closedLoopbackPort();
    const auto result = runOrbfetch({"http://127.0.0.1:" + std::to_string(port) + "/refused"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_THAT(result.err, HasSubstr("ConnectionFailure (1)"));
}

}  // namespace

namespace {

TEST(OrbfetchMessages, DoNotRepeatThePasswordOfAUrl) {
    const int port = Velgar::Testing::closedLoopbackPort();
    const auto result = runOrbfetch({"http://reader:s3cret@127.0.0.1:" + std::to_string(port) + "/private"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_THAT(result.err, HasSubstr("http://reader:***@127.0.0.1:"));
    EXPECT_THAT(result.err, Not(HasSubstr("s3cret")));
}

}  // namespace
