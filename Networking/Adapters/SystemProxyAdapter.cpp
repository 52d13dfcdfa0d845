// Routes each request through the user's proxy for the request URL's protocol.
#include <Networking/Adapters/Adapters.h>
#include <Networking/Adapters/Detail/ForwardingClient.h>
#include <Networking/Detail/PercentEncoding.h>
#include <Networking/Http/Detail/ProxyChoice.h>
#include <Networking/NativeProxyProvider/NativeProxyProvider.h>
#include <Networking/NativeProxyProvider/ProxyLookup.h>

#include <memory>
#include <string>

namespace Velgar::Networking {
namespace detail {
namespace {

class SystemProxyAdapter final : public ForwardingClient {
public:
    explicit SystemProxyAdapter(const std::shared_ptr<IHttpClient>& client)
        : ForwardingClient(client), proxyProvider(new NativeProxyProvider),
          scriptClient(createHttpClient(HttpClientType::Cpr)) {}

private:
    // An auto-config script the answer needs and the provider lacks is
    // fetched first, as a step of this call: on a loop, a transfer of the
    // same loop.
    void forward(Chain& chain) override {
        const Url& url = chain.call().request().url;
        if (!url.isValid()) {
            chain.proceed(chain.call(), wrapped());  // never sent
            return;
        }
        // Only protocol and host matter to the lookup; credentials stay here.
        Url target = url;
        target.setUserInfo({});
        const std::string lookedUp = target.toString();
        ProxyLookup::Answer answer = lookup().getProxyOrFetch(lookedUp);
        if (!answer.fetchFirst) {
            proceedThrough(chain, answer.proxy);
            return;
        }
        std::shared_ptr<AutoConfigFetch> fetch = std::move(answer.fetchFirst);
        chain.proceed(Call::get(fetch->request(), fetch->options()), *scriptClient,
                      [this, &chain, fetch, lookedUp](Response response) {
                          fetch->keep(response);
                          proceedThrough(chain, lookup().getProxy(lookedUp));
                      });
    }

    ProxyLookup& lookup() const {
        return lookupOf(static_cast<const NativeProxyProvider&>(*proxyProvider));
    }

    void proceedThrough(Chain& chain, const IProxyProvider::Proxy& proxy) {
        const Options options = applySystemProxy(chain.call().request().url, proxy,
                                                 chain.call().options());
        chain.proceed(chain.call().with(options), wrapped());
    }

    // Without a system proxy the caller's own one, if any, stays in force;
    // where the settings say "direct", the request goes direct unless the
    // caller named a proxy.
    static Options applySystemProxy(const Url& url, const IProxyProvider::Proxy& proxy,
                                    Options options) {
        if (proxy.type == IProxyProvider::ProxyType::Direct) {
            if (options.proxy.empty()) {
                options.proxy = directProxyText;
            }
        } else if (proxy.type != IProxyProvider::ProxyType::NoProxy) {
            const std::string credentials =
                proxy.user.empty() && proxy.password.empty()
                    ? ""
                    : percentEncoded(proxy.user) + ":" + percentEncoded(proxy.password) + "@";
            options.proxy = url.protocol() + "://" + credentials + proxy.host + ":" +
                            std::to_string(proxy.port);
        }
        return options;
    }

    // The provider serialises its own queries, so requests may overlap.
    // A NativeProxyProvider, whose engine also answers without blocking.
    std::unique_ptr<IProxyProvider> proxyProvider;
    // Fetches the auto-config scripts the provider lacks.
    const std::unique_ptr<IHttpClient> scriptClient;
};

}  // namespace
}  // namespace detail

std::unique_ptr<IHttpClient> addSystemProxyAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client) {
    std::shared_ptr<IHttpClient> wrapped = client.get();
    return std::unique_ptr<IHttpClient>(new detail::SystemProxyAdapter(wrapped));
}

}  // namespace Velgar::Networking
