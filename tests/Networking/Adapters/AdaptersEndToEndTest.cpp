// The adapters over the real client, against the loopback test server.
#include <Networking/Adapters/Adapters.h>

#include <Support/EchoReport.h>
#include <Support/TestServer.h>

#include <Support/RequestFor.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Velgar::Networking {
namespace {

using Velgar::Testing::requestFor;
using std::chrono::seconds;
using ClientPointer = std::shared_ptr<IHttpClient>;
using Velgar::Testing::parseEchoReport;
using Velgar::Testing::TestServer;

// Each call builds a new client, so the tests and the adapter chains inside them share no
// connection or cookie state through it.
ClientPointer realClient() { return createHttpClient(HttpClientType::Cpr); }

// Bounds every request made with it, so a server that never answers fails the test instead of
// hanging it.
Options tenSecondOptions() {
    Options options;
    options.timeout = seconds(10);
    return options;
}

// "localhost" reaches the same server under another host name.
std::string asLocalhost(const TestServer& server, const std::string& path) {
    // The port is kept, so nothing but the host name tells this URL from the server's own, which
    // is what a cookie lookup has to notice.
    return "http://localhost:" + std::to_string(server.port()) + path;
}

// The first request stores the cookies, the second must send them back, and the third goes to the
// same server under another name and must carry none.
TEST(AdaptersEndToEndTest, ServerCookiesComeBackByteForByteAndOnlyToTheirHost) {
    TestServer server;
    auto jar = std::make_shared<CookieJar>();
    // A retries adapter below shows the cookies survive a chain.
    ClientPointer client = addRetriesAdapter(NotNull(realClient()), {{seconds(10), nullptr}});
    // The cookie adapter is the outer one: it works on the request before the retries begin and
    // sees only the response they finally return.
    client = addCookieJarAdapter(NotNull(client), jar);

    // Base64-like: "=" and "/" must neither be escaped on the way back nor
    // split the value.
    const std::string token = "dG9r/ZW4=a/b==";
    // The values travel to the server as query parameters and come back as Set-Cookie fields, so
    // the token passes through URL escaping once before it becomes a cookie.
    Request setting = requestFor(server.url("/cookies/set"));
    setting.url.addParameter("token", token);
    setting.url.addParameter("plain", "1");
    const Response set = client->get(setting, tenSecondOptions());
    ASSERT_EQ(set.error.code, ErrorCode::Ok) << set.error.message;
    ASSERT_EQ(set.statusCode, 200);
    // Checks the receiving side first. If the token were already cut at an inner "=", the echo
    // check below would blame the sending side for it.
    EXPECT_EQ(set.cookies, (std::map<std::string, std::string>{{"plain", "1"}, {"token", token}}));

    const Response echoed = client->get(requestFor(server.url("/echo")), tenSecondOptions());
    ASSERT_EQ(echoed.error.code, ErrorCode::Ok) << echoed.error.message;
    const auto echo = parseEchoReport(echoed.text);
    // Both cookies must share one Cookie field; reading a single header value below relies on
    // that.
    ASSERT_EQ(echo.headerCount("Cookie"), 1u);
    const std::string cookieHeader = echo.header("Cookie");
    // Order of the pairs is the transport's; each must be there verbatim.
    EXPECT_TRUE(cookieHeader == "plain=1; token=" + token ||
                cookieHeader == "token=" + token + "; plain=1")
        << cookieHeader;

    const Response elsewhere = client->get(requestFor(asLocalhost(server, "/echo")), tenSecondOptions());
    ASSERT_EQ(elsewhere.error.code, ErrorCode::Ok) << elsewhere.error.message;
    EXPECT_FALSE(parseEchoReport(elsewhere.text).hasHeader("Cookie"));
}

// Forwards to the real client and notes how each attempt ended.
class ObservingClient : public IHttpClient {
public:
    Response get(const Request& request, const Options& options) override {
        // The outcome is noted after the call returns, so the list follows the order in which the
        // attempts ended.
        Response response = real->get(request, options);
        outcomes.push_back(response.error.code);
        return response;
    }
    // This and the two post overloads only forward; their results leave no entry in the outcomes.
    Response head(const Request& request, const Options& options) override {
        return real->head(request, options);
    }
    Response post(const Request& request, const std::vector<MultipartPart>& parts,
                  const Options& options) override {
        return real->post(request, parts, options);
    }
    Response post(const Request& request, const std::string& body,
                  const Options& options) override {
        return real->post(request, body, options);
    }

    ClientPointer real = realClient();
    std::vector<ErrorCode> outcomes;
};

// The transport keeps 50 cookies of one response; the jar gets all of them,
// up to its own limit of 180 for the host.
TEST(AdaptersEndToEndTest, EveryCookieOfOneResponseReachesTheJarUpToItsLimit) {
    TestServer server;
    for (const int count : {120, 200}) {
        SCOPED_TRACE(count);
        auto jar = std::make_shared<CookieJar>();
        ClientPointer client = addCookieJarAdapter(NotNull(realClient()), jar);
        Request setting = requestFor(server.url("/cookies/set"));
        for (int i = 0; i < count; ++i) {
            setting.url.addParameter("k" + std::to_string(1000 + i), std::to_string(i));
        }

        ASSERT_EQ(client->get(setting, tenSecondOptions()).error.code, ErrorCode::Ok);

        const std::vector<Cookie> kept = jar->cookiesForUrl(setting.url);
        ASSERT_EQ(kept.size(), std::min(count, 180)) << count;
        // In the order the server set them: the first ones give way.
        EXPECT_EQ(kept.front().name, "k" + std::to_string(1000 + count - kept.size()));
        EXPECT_EQ(kept.back().name, "k" + std::to_string(1000 + count - 1));
        EXPECT_EQ(kept.back().value, std::to_string(count - 1));
        EXPECT_EQ(kept.back().path, "/");
    }
}

// The answer takes 1200 ms. The first attempt stops after 1 s and times out; the second may take
// 10 s and gets the answer after about 1.2 s.
TEST(AdaptersEndToEndTest, ATimedOutAttemptIsRetriedWithALongerTimeoutIntoSuccess) {
    TestServer server;
    auto observed = std::make_shared<ObservingClient>();
    auto client = addRetriesAdapter(NotNull<ClientPointer>(observed),
                                    {{seconds(1), nullptr}, {seconds(10), nullptr}});

    // The options ask for ten seconds, yet the first attempt has to end after one: the timeouts
    // given to the adapter take the place of the caller's.
    const Response response = client->get(requestFor(server.url("/delay/1200")), tenSecondOptions());

    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.text, "delayed");
    EXPECT_EQ(observed->outcomes,
              (std::vector<ErrorCode>{ErrorCode::OperationTimedOut, ErrorCode::Ok}));
    // Two requests arrived, so the first attempt timed out while waiting for the answer and not
    // while connecting.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST(AdaptersEndToEndTest, ForceHttpTurnsAnHttpsUrlIntoAPlainRequest) {
    TestServer server;
    // The port is that of a plain HTTP server, so the URL works only if the scheme changes while
    // port and path stay.
    const std::string httpsUrl = "https://127.0.0.1:" + std::to_string(server.port()) + "/echo";

    // Without the adapter the client speaks TLS to a plain server and fails.
    const Response direct = realClient()->get(requestFor(httpsUrl), tenSecondOptions());
    EXPECT_NE(direct.error.code, ErrorCode::Ok);

    auto client = addForceProtocolAdapter(NotNull(realClient()), ForceProtocolSettings::ForceHttp);
    const Request request = requestFor(httpsUrl);
    // Uses the overload with a text body, so the rewrite is checked on a request whose method and
    // body must also survive it.
    const Response response = client->post(request, std::string("payload=/x"), tenSecondOptions());

    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_EQ(response.statusCode, 200);
    const auto echo = parseEchoReport(response.text);
    EXPECT_EQ(echo.method, "POST");
    EXPECT_EQ(echo.path(), "/echo");
    EXPECT_EQ(echo.body, "payload=/x");
    // The adapter has to rewrite a copy: the caller's request still says https afterwards and can
    // be sent again elsewhere.
    EXPECT_EQ(request.url.protocol(), "https");
}

}  // namespace
}  // namespace Velgar::Networking
