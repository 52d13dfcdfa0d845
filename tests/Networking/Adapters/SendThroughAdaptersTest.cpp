// send through a chain of every adapter: a host's own client that knows only
// the four operations, and methods refused before any connection.
#include <Networking/Adapters/Adapters.h>

#include <Support/RawServer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace Velgar::Networking {
namespace {

using ClientPointer = std::shared_ptr<IHttpClient>;

ClientPointer everyAdapterOver(ClientPointer client) {
    client = addSystemProxyAdapter(NotNull(client));
    client = addForceProtocolAdapter(NotNull(client), ForceProtocolSettings::ForceHttp);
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
    const ClientPointer chain = everyAdapterOver(host);
    Request request;
    request.url = Url("http://example.com/items");

    EXPECT_EQ(chain->send(request, "GET", "", Options{}).statusCode, 200);
    EXPECT_EQ(chain->send(request, "HEAD", "", Options{}).statusCode, 200);
    EXPECT_EQ(chain->send(request, "POST", "a=1", Options{}).statusCode, 200);
    EXPECT_EQ(host->calls, (std::vector<std::string>{"get", "head", "post a=1"}));

    const Response put = chain->send(request, "PUT", "a=1", Options{});
    EXPECT_EQ(put.error.code, ErrorCode::NotPerformed);
    EXPECT_NE(put.error.message.find("\"PUT\""), std::string::npos) << put.error.message;
    EXPECT_NE(put.error.message.find("not supported"), std::string::npos) << put.error.message;
    // Method names are case-sensitive: "get" is another method.
    EXPECT_EQ(chain->send(request, "get", "", Options{}).error.code, ErrorCode::NotPerformed);
    EXPECT_EQ(host->calls.size(), 3u);
}

TEST(SendThroughAdaptersTest, AMethodThatIsNoTokenIsRefusedBeforeAnyConnection) {
    Velgar::Testing::RawServer server(Velgar::Testing::RawServer::Mode::EchoRawHead);
    const ClientPointer chain = everyAdapterOver(createHttpClient(HttpClientType::Cpr));
    Request request;
    request.url = Url(server.url("/items"));
    struct Case {
        const char* name;
        std::string method;
        const char* shown;
    };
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

}  // namespace
}  // namespace Velgar::Networking
