// The system proxy adapter over the real client, against loopback servers,
// with the user's proxies taken from this process's environment.
//
// The transport may read http_proxy on its own when no proxy is set, so where
// that would hide what the adapter does, the caller names a second proxy: only
// the adapter can make a request go to the system's proxy instead.
#include "../NativeProxyProvider/ScopedProxyEnvironment.h"

#include <Networking/Adapters/Adapters.h>

#include <Support/EchoReport.h>
#include <Support/ProxyServer.h>
#include <Support/TestServer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Velgar::Networking {
namespace {

using OrbTest::ScopedProxyEnvironment;
using Velgar::Testing::EchoReport;
using Velgar::Testing::parseEchoReport;
using Velgar::Testing::ProxyServer;
using Velgar::Testing::TestServer;

// GoogleTest builds a new fixture for each test, so the servers' request counts start afresh. The
// tests set the environment before they call makeAdapter, and so hold whether the adapter reads it
// when made or at each request.
class SystemProxyEndToEnd : public ::testing::Test {
protected:
    std::unique_ptr<IHttpClient> makeAdapter() {
        std::shared_ptr<IHttpClient> base = createHttpClient(HttpClientType::Cpr);
        // The local pointer ends with this function, so the adapter's share is what keeps the real
        // client alive.
        return addSystemProxyAdapter(NotNull<std::shared_ptr<IHttpClient>>(base));
    }

    // The parameter callerProxy hides the fixture's server of the same name; an empty string means
    // the caller names no proxy. Request and options are local to the call, so threads that use
    // this together share only the client.
    Response get(IHttpClient& client, const std::string& url, const std::string& callerProxy) {
        Request request;
        request.url = Url(url);
        Options options;
        // Bounds a request that gets no answer, so that a fault fails the test instead of hanging
        // it.
        options.timeout = std::chrono::seconds(10);
        options.proxy = callerProxy;
        return client.get(request, options);
    }

    ScopedProxyEnvironment environment;
    TestServer server;
    ProxyServer systemProxy;
    ProxyServer callerProxy;
};

TEST_F(SystemProxyEndToEnd, RequestReachesTheEnvironmentsProxy) {
    environment.set("http_proxy", systemProxy.address());
    auto client = makeAdapter();
    const std::string url = server.url("/echo/a?x=1");
    const Response response = get(*client, url, callerProxy.address());
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    ASSERT_EQ(response.statusCode, 200);
    const EchoReport echo = parseEchoReport(response.text);
    EXPECT_TRUE(echo.viaProxy);
    // A plain HTTP request to a proxy carries the full URL as its target, where a direct one
    // carries only the path.
    EXPECT_EQ(echo.target, url);
    EXPECT_EQ(systemProxy.requestCount(), 1u);
    EXPECT_EQ(callerProxy.requestCount(), 0u);
    // The proxy server answers by itself and forwards nothing, so the origin must stay untouched.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SystemProxyEndToEnd, HostPortFormWithCredentialsReachesTheProxy) {
    // The value has no scheme in front, a form the adapter must accept and still split into
    // credentials, host and port.
    environment.set("http_proxy", "user:secret@127.0.0.1:" + std::to_string(systemProxy.port()));
    auto client = makeAdapter();
    const Response response = get(*client, server.url("/echo"), callerProxy.address());
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    const EchoReport echo = parseEchoReport(response.text);
    EXPECT_TRUE(echo.viaProxy);
    // The credentials go to the proxy.
    EXPECT_EQ(echo.header("Proxy-Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    // The response names the proxy by its plain address, without the user and password.
    EXPECT_EQ(response.proxy, systemProxy.address());
    EXPECT_EQ(systemProxy.requestCount(), 1u);
}

TEST_F(SystemProxyEndToEnd, NothingSetGoesDirect) {
    auto client = makeAdapter();
    const Response response = get(*client, server.url("/echo"), "");
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    const EchoReport echo = parseEchoReport(response.text);
    EXPECT_FALSE(echo.viaProxy);
    // The bare path shows that the request went straight to the origin.
    EXPECT_EQ(echo.target, "/echo");
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(systemProxy.requestCount(), 0u);
}

TEST_F(SystemProxyEndToEnd, CallersProxyWhenTheSystemHasNoneForTheProtocol) {
    // The test's URL is http, so an entry for https alone gives the adapter nothing to use and the
    // caller's proxy must stand.
    environment.set("https_proxy", systemProxy.address());
    auto client = makeAdapter();
    const std::string url = server.url("/echo");
    const Response response = get(*client, url, callerProxy.address());
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    const EchoReport echo = parseEchoReport(response.text);
    EXPECT_TRUE(echo.viaProxy);
    EXPECT_EQ(echo.target, url);
    EXPECT_EQ(callerProxy.requestCount(), 1u);
    EXPECT_EQ(systemProxy.requestCount(), 0u);
}

TEST_F(SystemProxyEndToEnd, SeveralThreadsThroughOneAdapter) {
    environment.set("http_proxy", systemProxy.address());
    auto client = makeAdapter();
    constexpr int threads = 6;
    constexpr int requestsPerThread = 10;
    // Atomic because the workers add to it at the same time; they only count, and the expectations
    // run on the main thread after the joins.
    std::atomic<int> proxied{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is taken by value, as the loop goes on changing it. The rest is taken
        // by reference, which holds because the workers are joined before the test returns.
        workers.emplace_back([&, t] {
            for (int i = 0; i < requestsPerThread; ++i) {
                // Each request has a path of its own, such as /echo/3/7, so an answer delivered to
                // the wrong thread would show a different target and not be counted.
                const std::string url =
                    server.url("/echo/" + std::to_string(t) + "/" + std::to_string(i));
                const Response response = get(*client, url, callerProxy.address());
                if (response.error.code == ErrorCode::Ok &&
                    parseEchoReport(response.text).target == url) {
                    ++proxied;
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(proxied.load(), threads * requestsPerThread);
    // Six threads with ten requests each make 60, every one through the system's proxy.
    EXPECT_EQ(systemProxy.requestCount(), static_cast<std::size_t>(threads * requestsPerThread));
    EXPECT_EQ(callerProxy.requestCount(), 0u);
}

}  // namespace
}  // namespace Velgar::Networking
