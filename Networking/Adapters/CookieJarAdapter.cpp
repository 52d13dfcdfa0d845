#include <Networking/Adapters/Adapters.h>

#include <utility>

namespace Velgar::Networking {
namespace {

// Sends the jar's cookies for the request's host in place of the caller's, and
// files every cookie of the response under the request URL.
class CookieJarAdapter : public IHttpClient {
public:
    CookieJarAdapter(const std::shared_ptr<IHttpClient>& client,
                     const std::shared_ptr<ICookieJar>& cookieJar)
        : client(client), cookieJar(cookieJar) {}
    ~CookieJarAdapter() override = default;

    Response get(const Request& request, const Options& options) override {
        return withCookies(request,
                           [&](const Request& sent) { return client->get(sent, options); });
    }
    Response head(const Request& request, const Options& options) override {
        return withCookies(request,
                           [&](const Request& sent) { return client->head(sent, options); });
    }
    Response post(const Request& request, const std::vector<MultipartPart>& parts,
                  const Options& options) override {
        return withCookies(request,
                           [&](const Request& sent) { return client->post(sent, parts, options); });
    }
    Response post(const Request& request, const std::string& body,
                  const Options& options) override {
        return withCookies(request,
                           [&](const Request& sent) { return client->post(sent, body, options); });
    }

private:
    template <typename Call>
    Response withCookies(const Request& request, Call call) {
        const std::vector<Cookie> stored = cookieJar->cookiesForUrl(request.url);
        Request sent = request;
        sent.cookies.clear();
        for (const Cookie& cookie : stored) {
            // emplace keeps the first of two cookies with one name.
            sent.cookies.emplace(cookie.name, cookie.value);
        }
        Response response = call(sent);
        for (const auto& [name, value] : response.cookies) {
            cookieJar->insertCookie(Cookie(name, value, sent.url));
        }
        return response;
    }

    std::shared_ptr<IHttpClient> client;
    std::shared_ptr<ICookieJar> cookieJar;
};

}  // namespace

std::unique_ptr<IHttpClient> addCookieJarAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client,
    const std::shared_ptr<ICookieJar>& cookieJar) {
    // Without a jar of the caller's, the adapter gets one nobody else can see.
    std::shared_ptr<ICookieJar> jar =
        cookieJar ? cookieJar : std::static_pointer_cast<ICookieJar>(std::make_shared<CookieJar>());
    return std::make_unique<CookieJarAdapter>(client.get(), jar);
}

}  // namespace Velgar::Networking
