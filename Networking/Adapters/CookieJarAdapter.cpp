#include <Networking/Adapters/Adapters.h>
#include <Networking/Adapters/Detail/ForwardingClient.h>

#include <utility>

namespace Velgar::Networking {
namespace detail {
namespace {

// Sends the jar's cookies for the request's host in place of the caller's, and
// files every cookie of the response under the request URL.
class CookieJarAdapter final : public ForwardingClient {
public:
    CookieJarAdapter(const std::shared_ptr<IHttpClient>& client,
                     const std::shared_ptr<ICookieJar>& cookieJar)
        : ForwardingClient(client), cookieJar(cookieJar) {}

private:
    Response forward(const Call& call) override {
        const std::vector<Cookie> stored = cookieJar->cookiesForUrl(call.request().url);
        Request sent = call.request();
        sent.cookies.clear();
        for (const Cookie& cookie : stored) {
            // emplace keeps the first of two cookies with one name.
            sent.cookies.emplace(cookie.name, cookie.value);
        }
        Response response = call.with(sent).on(wrapped());
        for (const auto& [name, value] : response.cookies) {
            cookieJar->insertCookie(Cookie(name, value, sent.url));
        }
        return response;
    }

    std::shared_ptr<ICookieJar> cookieJar;
};

}  // namespace
}  // namespace detail

std::unique_ptr<IHttpClient> addCookieJarAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client,
    const std::shared_ptr<ICookieJar>& cookieJar) {
    // Without a jar of the caller's, the adapter gets one nobody else can see.
    std::shared_ptr<ICookieJar> jar =
        cookieJar ? cookieJar : std::static_pointer_cast<ICookieJar>(std::make_shared<CookieJar>());
    return std::make_unique<detail::CookieJarAdapter>(client.get(), jar);
}

}  // namespace Velgar::Networking
