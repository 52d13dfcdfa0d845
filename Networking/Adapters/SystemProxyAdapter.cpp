// Routes each request through the user's proxy for the request URL's protocol.
#include <Networking/Adapters/Adapters.h>
#include <Networking/Adapters/Detail/ForwardingClient.h>
#include <Networking/Detail/PercentEncoding.h>
#include <Networking/Http/Detail/ProxyChoice.h>
#include <Networking/NativeProxyProvider/NativeProxyProvider.h>

#include <memory>
#include <string>

namespace Velgar::Networking {
namespace detail {
namespace {

class SystemProxyAdapter final : public ForwardingClient {
public:
    explicit SystemProxyAdapter(const std::shared_ptr<IHttpClient>& client)
        : ForwardingClient(client), proxyProvider(new NativeProxyProvider) {}

private:
    Response forward(const Call& call) override {
        const Options options = applySystemProxy(call.request().url, call.options());
        return call.with(options).on(wrapped());
    }

    // Without a system proxy the caller's own one, if any, stays in force;
    // where the settings say "direct", the request goes direct unless the
    // caller named a proxy.
    Options applySystemProxy(const Url& url, Options options) const {
        if (!url.isValid()) {
            return options;  // never sent
        }
        // Only protocol and host matter to the lookup; credentials stay here.
        Url target = url;
        target.setUserInfo({});
        const IProxyProvider::Proxy proxy = proxyProvider->getProxy(target.toString());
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
    std::unique_ptr<IProxyProvider> proxyProvider;
};

}  // namespace
}  // namespace detail

std::unique_ptr<IHttpClient> addSystemProxyAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client) {
    std::shared_ptr<IHttpClient> wrapped = client.get();
    return std::unique_ptr<IHttpClient>(new detail::SystemProxyAdapter(wrapped));
}

}  // namespace Velgar::Networking
