#include <Networking/Adapters/Adapters.h>
#include <Networking/Adapters/Detail/ForwardingClient.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <Networking/CookieJar/Detail/SetCookie.h>
#include <Networking/Hops/HopCookies.h>

namespace Velgar::Networking {
namespace detail {
namespace {

// What a client that does not take Options::cookieJar brought back, filed
// the one way it can be: against the request URL, the only one known.
void fileAgainstRequestUrl(ICookieJar& jar, bool writesField, const Url& requestUrl,
                           const Response& response) {
    const auto header = response.headers.find("Set-Cookie");
    if (writesField && header != response.headers.end()) {
        const auto now = std::chrono::system_clock::now();
        std::string_view values = header->second;
        while (!values.empty()) {
            const std::size_t newline = values.find('\n');
            if (std::optional<Cookie> cookie =
                    parseSetCookie(values.substr(0, newline), requestUrl, now)) {
                jar.insertCookie(std::move(*cookie));
            }
            values = newline == std::string_view::npos ? std::string_view()
                                                       : values.substr(newline + 1);
        }
        return;
    }
    for (const auto& [name, value] : response.cookies) {
        Cookie cookie(name, value, requestUrl);
        if (writesField) {
            cookie.path = "/";  // all the host's, as names alone say nothing else
        }
        jar.insertCookie(std::move(cookie));
    }
}

// Makes the jar the request's cookie engine: the client below sends each
// hop's cookies from it and files each hop's cookies into it. For a client
// below that does not read Options::cookieJar, the request also carries the
// jar's cookies for its URL, and the response's cookies are filed under it.
class CookieJarAdapter final : public ForwardingClient {
public:
    CookieJarAdapter(const std::shared_ptr<IHttpClient>& client,
                     const std::shared_ptr<ICookieJar>& cookieJar)
        : ForwardingClient(client), cookieJar(cookieJar) {}

private:
    void forward(Chain& chain) override {
        const Call& call = chain.call();
        const Request& request = call.request();
        Request sent = request;
        sent.cookies.clear();
        // A store that writes the Cookie field itself decides its order and
        // form. A caller's own Cookie field goes out beside the jar's.
        std::optional<std::string> field = cookieJar->cookieHeaderForUrl(request.url);
        bool wroteField = false;
        if (field) {
            if (!field->empty() && sent.headers.count("Cookie") == 0) {
                sent.headers["Cookie"] = std::move(*field);
                wroteField = true;
            }
        } else {
            for (const Cookie& cookie : cookieJar->cookiesForUrl(request.url)) {
                // emplace keeps the first of two cookies with one name.
                sent.cookies.emplace(cookie.name, cookie.value);
            }
        }
        Options options = call.options();
        const auto engine = std::make_shared<AdapterCookieJar>(cookieJar, wroteField, request.url);
        options.cookieJar = engine;
        chain.proceed(call.with(sent).with(options), wrapped(),
                      [this, &chain, engine, writesField = field.has_value()](Response response) {
                          if (!engine->consulted()) {
                              fileAgainstRequestUrl(*cookieJar, writesField,
                                                    chain.call().request().url, response);
                          }
                          chain.finish(std::move(response));
                      });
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
