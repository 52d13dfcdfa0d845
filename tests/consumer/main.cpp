// Uses one piece of every exported family through the installed headers, so
// that a header missing from the install or a symbol missing from the shared
// library fails the build or the run.
#include <Networking/Networking.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

using namespace Velgar::Networking;

namespace {

int failures = 0;

void check(bool condition, const char* what) {
    if (!condition) {
        std::cerr << "consumer: failed: " << what << '\n';
        ++failures;
    }
}

}  // namespace

int main() {
    check(std::string(version()) == ORB_NETWORKING_VERSION_STRING, "version() of the installed headers");

    Url url("https://example.com:8443/a?x=1");
    check(url.isValid() && url.host() == "example.com", "Url parses");
    url.addParameter("y", "2");
    check(url.toString() == "https://example.com:8443/a?x=1&y=2", "Url serialises");

    Response response;
    check(response.error.code == ErrorCode::NotPerformed, "default Response");
    check(response.getLastModified() == 0, "getLastModified without header");

    HeaderMap headers;
    headers["Content-Type"] = "text/plain";
    check(headers.count("content-type") == 1, "CaseInsensitiveCompare");

    // A client with every decorator over it; the stub performs nothing, so
    // the check needs no network.
    std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Stub);
    client = addSystemProxyAdapter(Velgar::NotNull(client));
    client = addForceProtocolAdapter(Velgar::NotNull(client), ForceProtocolSettings::ForceHttps);
    client = addRetriesAdapter(Velgar::NotNull(client), {Retry{std::chrono::seconds(1), nullptr}});
    auto jar = std::make_shared<CookieJar>();
    client = addCookieJarAdapter(Velgar::NotNull(client), jar);
    Request request;
    request.url = url;
    check(client->get(request, Options{}).error.code == ErrorCode::Ok, "adapter chain over the stub client");

    jar->insertCookie(Cookie("session", "abc", Url("https://example.com/login")));
    const auto cookies = jar->cookiesForUrl(Url("http://example.com:8080/any"));
    check(cookies.size() == 1 && cookies[0].value == "abc", "CookieJar");

    NativeProxyProvider provider;
    const IProxyProvider& lookup = provider;
    (void)lookup.getProxy("https://example.com/");

    if (failures == 0) {
        std::cout << "consumer: OrbNetworking works\n";
    }
    return failures == 0 ? 0 : 1;
}
