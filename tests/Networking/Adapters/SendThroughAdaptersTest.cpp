// send through a chain of every adapter: each method on the wire with its
// body, a host's own client that knows only the four operations, and methods
// refused before any connection.
#include <Networking/Adapters/Adapters.h>

#include <Support/RawServer.h>
#include <Support/ScriptedServer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace Velgar::Networking {
namespace {

using ClientPointer = std::shared_ptr<IHttpClient>;
using Velgar::Testing::headerOf;
using Velgar::Testing::ScriptedServer;

Options fiveSeconds() {
    Options options;
    options.timeout = std::chrono::seconds(5);
    return options;
}

// What follows the head of a raw request.
std::string bodyOf(const std::string& request) {
    // The first blank line ends the head, and its four characters are skipped. A request without
    // one gives an empty text, the same result as a request with no body.
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? "" : request.substr(end + 4);
}

// Each step wraps the client built so far, so the last adapter added is the first to see a call. A
// send passes the cookie jar, the retry policy, the retries adapter, the forced protocol and the
// system proxy adapter before it reaches the given client.
ClientPointer everyAdapterOver(ClientPointer client) {
    client = addSystemProxyAdapter(NotNull(client));
    client = addForceProtocolAdapter(NotNull(client), ForceProtocolSettings::ForceHttp);
    // The list has a single entry, so this adapter makes one attempt of up to five seconds, and
    // repeats in this chain are left to the retry policy.
    client = addRetriesAdapter(NotNull(client), {{std::chrono::seconds(5), nullptr}});
    RetryPolicy policy;
    policy.initialDelay = std::chrono::milliseconds(0);
    client = addRetryPolicyAdapter(NotNull(client), policy);
    return addCookieJarAdapter(NotNull(client), nullptr);
}

// A host's client written before send existed: the four operations only.
class FourOperationClient : public IHttpClient {
public:
    Response get(const Request&, const Options&) override { return answer("get"); }
    Response head(const Request&, const Options&) override { return answer("head"); }
    Response post(const Request&, const std::vector<MultipartPart>&, const Options&) override {
        return answer("form post");
    }
    Response post(const Request&, const std::string& body, const Options&) override {
        return answer("post " + body);
    }

    std::vector<std::string> calls;

private:
    // The order of the calls is kept, so a test can compare the whole sequence. The answer is
    // always a 200, which means that any other outcome was produced before the host's client was
    // reached.
    Response answer(const std::string& call) {
        calls.push_back(call);
        Response response;
        response.error.code = ErrorCode::Ok;
        response.statusCode = 200;
        return response;
    }
};

TEST(SendThroughAdaptersTest, AHostsFourOperationClientServesGetHeadPostAndRefusesPut) {
    auto host = std::make_shared<FourOperationClient>();
    // The host's client does not override send, so the calls below depend on the inherited one
    // turning a method name into one of the four operations.
    const ClientPointer chain = everyAdapterOver(host);
    Request request;
    request.url = Url("http://example.com/items");

    EXPECT_EQ(chain->send(request, "GET", "", Options{}).statusCode, 200);
    EXPECT_EQ(chain->send(request, "HEAD", "", Options{}).statusCode, 200);
    // The text body has to arrive through the post overload that takes a string. It is recorded as
    // post a=1, where the multipart overload would have recorded form post.
    EXPECT_EQ(chain->send(request, "POST", "a=1", Options{}).statusCode, 200);
    EXPECT_EQ(host->calls, (std::vector<std::string>{"get", "head", "post a=1"}));

    // None of the four operations can stand for PUT. The caller gets an error response that names
    // the method, not an exception and not a silent change to POST.
    const Response put = chain->send(request, "PUT", "a=1", Options{});
    EXPECT_EQ(put.error.code, ErrorCode::NotPerformed);
    EXPECT_NE(put.error.message.find("\"PUT\""), std::string::npos) << put.error.message;
    EXPECT_NE(put.error.message.find("not supported"), std::string::npos) << put.error.message;
    // Method names are case-sensitive: "get" is another method.
    EXPECT_EQ(chain->send(request, "get", "", Options{}).error.code, ErrorCode::NotPerformed);
    // The count is still 3 from the GET, HEAD and POST, so neither refused method got as far as
    // the host's client.
    EXPECT_EQ(host->calls.size(), 3u);
}

TEST(SendThroughAdaptersTest, AMethodThatIsNoTokenIsRefusedBeforeAnyConnection) {
    // A listening server is used so that a connection could succeed. The zero count at the end
    // then shows that the refusal came first, and not that there was nothing to connect to.
    Velgar::Testing::RawServer server(Velgar::Testing::RawServer::Mode::EchoRawHead);
    const ClientPointer chain = everyAdapterOver(createHttpClient(HttpClientType::Cpr));
    Request request;
    request.url = Url(server.url("/items"));
    struct Case {
        const char* name;
        std::string method;
        const char* shown;
    };
    // HTTP allows no spaces, colons or control characters in a method. A line break would end the
    // request line early and turn the rest into a header line. The last column is a part of the
    // method that the message must show; for the lone LF and the NUL it stops before the control
    // character. The NUL row gives its length explicitly, since the literal would otherwise end
    // there.
    const Case cases[] = {
        {"empty", "", "\"\""},
        {"a space", "GET X", "GET X"},
        {"a colon", "X:Y", "X:Y"},
        {"CR LF", "GET\r\nX-Injected: 1", "X-Injected"},
        {"a lone LF", "PU\nT", "PU"},
        {"NUL", std::string("PU\0T", 4), "PU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.timeout = std::chrono::seconds(5);
        const Response response = chain->send(request, c.method, "body", options);
        EXPECT_EQ(response.error.code, ErrorCode::NotPerformed);
        EXPECT_NE(response.error.message.find(c.shown), std::string::npos)
            << response.error.message;
    }
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(SendThroughAdaptersTest, EveryMethodReachesTheServerWithItsBodyThroughTheChain) {
    struct Case {
        std::string method;
        std::string body;
        // What the request line and the length field must say.
        const char* contentLength;
    };
    // The JSON text is 14 bytes long, and the PATCH body counts its NUL, so it has 3. An empty
    // last column means that no length is sent, as for DELETE and OPTIONS without a body. A PUT
    // without a body must still state a length of 0.
    const Case cases[] = {
        {"PUT", R"({"name":"orb"})", "14"},
        {"PATCH", std::string("a\0b", 3), "3"},
        {"DELETE", "", ""},
        {"OPTIONS", "", ""},
        {"DELETE", "why", "3"},
        {"PUT", "", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " with " + std::to_string(c.body.size()) + " bytes");
        ScriptedServer server({ScriptedServer::Answer{200, {}, "done"}});
        const ClientPointer chain = everyAdapterOver(createHttpClient(HttpClientType::Cpr));
        Request request;
        // The chain forces http, so the caller's https must not matter.
        request.url = Url("https://127.0.0.1:" + std::to_string(server.port()) + "/items/7");

        const Response response = chain->send(request, c.method, c.body, fiveSeconds());

        ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        EXPECT_EQ(response.text, "done");
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        // The prefix covers the whole request line, so a changed method, path or protocol version
        // fails here.
        EXPECT_EQ(requests[0].rfind(c.method + " /items/7 HTTP/1.1\r\n", 0), 0u) << requests[0];
        EXPECT_EQ(headerOf(requests[0], "Content-Length"), c.contentLength);
        // The body is compared as a string with its length, so the NUL inside the PATCH body has
        // to arrive along with the byte after it.
        EXPECT_EQ(bodyOf(requests[0]), c.body);
    }
}

TEST(SendThroughAdaptersTest, A303AfterPutBecomesAGetWithoutBody) {
    // The server gives the redirect to the first request and the receipt to the second. The
    // Location is only a path, so it is resolved against the same server, and both requests end up
    // in one list.
    ScriptedServer server({ScriptedServer::Answer{303, {{"Location", "/receipt"}}, ""},
                           ScriptedServer::Answer{200, {}, "receipt"}});
    const ClientPointer chain = everyAdapterOver(createHttpClient(HttpClientType::Cpr));
    Request request;
    request.url = Url(server.url("/items"));

    const Response response = chain->send(request, "PUT", "payload", fiveSeconds());

    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_EQ(response.text, "receipt");
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("PUT /items ", 0), 0u) << requests[0];
    EXPECT_EQ(bodyOf(requests[0]), "payload");
    // A 303 tells the client to fetch the other address with GET. The payload belonged to the PUT,
    // so the second request may carry neither the body nor a length left over from it.
    EXPECT_EQ(requests[1].rfind("GET /receipt ", 0), 0u) << requests[1];
    EXPECT_EQ(headerOf(requests[1], "Content-Length"), "");
    EXPECT_EQ(bodyOf(requests[1]), "");
}

}  // namespace
}  // namespace Velgar::Networking
