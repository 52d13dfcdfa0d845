// The system proxy adapter over a recording client, with the user's proxies
// taken from this process's environment.
#include "../NativeProxyProvider/ScopedProxyEnvironment.h"

#include <Networking/Adapters/Adapters.h>

#include <tests/Support/Doubles/RecordingHttpClient.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Velgar::Networking {
namespace {

using OrbTest::ScopedProxyEnvironment;
using Testing::Operation;
using Testing::RecordedCall;
using Testing::RecordingHttpClient;

const std::string body = std::string("a\0b\r\n\xff", 6);
const std::vector<MultipartPart> parts = {{"field", "value", "text/plain"}};

Response call(IHttpClient& client, Operation operation, const Request& request,
              const Options& options) {
    return Testing::invoke(client, Testing::makeCall(operation, request, options, parts, body));
}

class SystemProxyAdapterTest : public ::testing::Test {
protected:
    // What the wrapped client received for one get of `url` with the caller's
    // proxy `callerProxy`.
    std::string proxyPassedDown(const std::string& url, const std::string& callerProxy) {
        Request request;
        request.url = Url(url);
        Options options;
        options.proxy = callerProxy;
        adapter->get(request, options);
        return base->lastCall().options.proxy;
    }

    ScopedProxyEnvironment environment;
    std::shared_ptr<RecordingHttpClient> base = std::make_shared<RecordingHttpClient>();
    std::unique_ptr<IHttpClient> adapter =
        addSystemProxyAdapter(NotNull<std::shared_ptr<IHttpClient>>(base));
};

TEST_F(SystemProxyAdapterTest, EveryOperationGoesDownOnceWithTheProxyAndNothingElseChanged) {
    environment.set("https_proxy", "secure.example:8443");
    Request request;
    request.url = Url("https://example.com:4443/a?x=1#top");
    request.headers["Accept"] = "text/plain";
    request.cookies["id"] = "7";
    Options options;
    options.timeout = std::chrono::seconds(3);
    options.maxRedirects = 4;
    options.proxy = "http://caller.example:1";
    for (Operation operation : Testing::everyOperation) {
        const std::size_t before = base->callCount();
        const Response response = call(*adapter, operation, request, options);
        EXPECT_EQ(response.statusCode, 200);
        ASSERT_EQ(base->callCount(), before + 1);
        const RecordedCall received = base->lastCall();
        EXPECT_EQ(received.operation, operation);
        EXPECT_EQ(received.request.url, request.url);
        EXPECT_EQ(received.request.headers, request.headers);
        EXPECT_EQ(received.request.cookies, request.cookies);
        EXPECT_EQ(received.options.proxy, "https://secure.example:8443");
        EXPECT_EQ(received.options.timeout, options.timeout);
        EXPECT_EQ(received.options.maxRedirects, options.maxRedirects);
        EXPECT_EQ(received.parts.size(), operation == Operation::PostMultipart ? 1u : 0u);
        const bool takesBody = operation == Operation::PostBody || operation == Operation::Send;
        EXPECT_EQ(received.body, takesBody ? body : "");
        EXPECT_EQ(received.method, Testing::makeCall(operation, request, options, {}, {}).method);
    }
    EXPECT_EQ(options.proxy, "http://caller.example:1");
}

TEST_F(SystemProxyAdapterTest, WritesTheRequestProtocolHostAndPort) {
    environment.set("http_proxy", "http://user:secret@web.example:3128/");
    environment.set("https_proxy", "https://secure.example");
    // Credentials come along, written back as they arrived in the URL.
    EXPECT_EQ(proxyPassedDown("http://example.com/", ""), "http://user:secret@web.example:3128");
    EXPECT_EQ(proxyPassedDown("https://example.com/", "http://caller.example:1"),
              "https://secure.example:1080");
}

TEST_F(SystemProxyAdapterTest, CallersProxyStaysWithoutASystemProxyForTheProtocol) {
    const std::string caller = "http://caller.example:9";
    // Nothing configured.
    EXPECT_EQ(proxyPassedDown("http://example.com/", caller), caller);
    EXPECT_EQ(proxyPassedDown("http://example.com/", ""), "");
    // Only another protocol's proxy; SOCKS serves no http or https request.
    environment.set("https_proxy", "secure.example:8443");
    environment.set("all_proxy", "sock.example:1081");
    EXPECT_EQ(proxyPassedDown("http://example.com/", caller), caller);
    // HTTP_PROXY is not the user's http proxy.
    environment.set("HTTP_PROXY", "upper.example:1");
    EXPECT_EQ(proxyPassedDown("http://example.com/", caller), caller);
    // Invalid URL: no protocol to match.
    EXPECT_EQ(proxyPassedDown("not a url", caller), caller);
}

// The lookup reads only protocol and host, so a URL whose text the Url
// grammar cannot read back still gets the proxy.
TEST_F(SystemProxyAdapterTest, ValidUrlWhoseTextDoesNotParseBackStillGetsTheSystemProxy) {
    environment.set("http_proxy", "web.example:3128");
    environment.set("no_proxy", "direct.example");
    struct Case {
        const char* name;
        const char* host;
        const char* parameter;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"a path as value", "example.com", "next", "/home", "http://web.example:3128"},
        {"a base64 value", "example.com", "sig", "a+b/c==", "http://web.example:3128"},
        {"a URL as value", "example.com", "redirect_uri", "https://app.example/cb?x=1#y",
         "http://web.example:3128"},
        {"a one-character host", "h", "q", "1", "http://web.example:3128"},
        // The bypass list still sees the host.
        {"an exempt host", "direct.example", "next", "/home", "http://caller.example:9"},
    };
    for (const Case& c : cases) {
        Request request;
        request.url.setProtocol("http");
        request.url.setHost(c.host);
        request.url.setUserInfo({"u/s?e#r@", "p@ss"});
        request.url.addParameter(c.parameter, c.value);
        ASSERT_TRUE(request.url.isValid());
        ASSERT_FALSE(Url(request.url.toString()).isValid()) << c.name;
        Options options;
        options.proxy = "http://caller.example:9";
        adapter->get(request, options);
        EXPECT_EQ(base->lastCall().options.proxy, c.expected) << c.name;
    }
}

TEST_F(SystemProxyAdapterTest, SeveralThreadsAtOnce) {
    environment.set("http_proxy", "web.example:3128");
    environment.set("https_proxy", "secure.example:8443");
    constexpr int threads = 8;
    constexpr int callsPerThread = 100;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([this, t] {
            Request request;
            request.url = Url(t % 2 == 0 ? "https://example.com/" : "http://example.com/");
            request.headers["X-Thread"] = std::to_string(t);
            for (int i = 0; i < callsPerThread; ++i) {
                adapter->get(request, Options{});
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const std::vector<RecordedCall> calls = base->calls();
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(threads * callsPerThread));
    for (const RecordedCall& received : calls) {
        const bool secure = std::stoi(received.request.headers.at("X-Thread")) % 2 == 0;
        EXPECT_EQ(received.options.proxy,
                  secure ? "https://secure.example:8443" : "http://web.example:3128");
    }
}

TEST(SystemProxyAdapterOwnership, KeepsTheWrappedClientAlive) {
    std::weak_ptr<RecordingHttpClient> watch;
    std::unique_ptr<IHttpClient> adapter;
    {
        auto base = std::make_shared<RecordingHttpClient>();
        watch = base;
        adapter = addSystemProxyAdapter(NotNull<std::shared_ptr<IHttpClient>>(base));
    }
    ASSERT_FALSE(watch.expired());
    adapter.reset();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace Velgar::Networking
