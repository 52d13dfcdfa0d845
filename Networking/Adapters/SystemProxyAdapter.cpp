// Routes each request through the user's proxy for the request URL's protocol.
#include <Networking/Adapters/Adapters.h>
#include <Networking/NativeProxyProvider/NativeProxyProvider.h>

#include <memory>
#include <string>
#include <utility>

namespace Velgar::Networking {
namespace {

class SystemProxyAdapter : public IHttpClient {
public:
    explicit SystemProxyAdapter(const std::shared_ptr<IHttpClient>& client)
        : client(client), proxyProvider(new NativeProxyProvider) {}

    ~SystemProxyAdapter() override = default;

    Response get(const Request& request, const Options& options) override {
        return client->get(request, applySystemProxy(request.url, options));
    }

    Response head(const Request& request, const Options& options) override {
        return client->head(request, applySystemProxy(request.url, options));
    }

    Response post(const Request& request, const std::vector<MultipartPart>& parts,
                  const Options& options) override {
        return client->post(request, parts, applySystemProxy(request.url, options));
    }

    Response post(const Request& request, const std::string& body,
                  const Options& options) override {
        return client->post(request, body, applySystemProxy(request.url, options));
    }

private:
    // Without a system proxy the caller's own one, if any, stays in force.
    Options applySystemProxy(const Url& url, Options options) const {
        const IProxyProvider::Proxy proxy = proxyProvider->getProxy(url.toString());
        if (proxy.type != IProxyProvider::ProxyType::NoProxy) {
            options.proxy = url.protocol() + "://" + proxy.host + ":" + std::to_string(proxy.port);
        }
        return options;
    }

    std::shared_ptr<IHttpClient> client;
    // The provider serialises its own queries, so requests may overlap.
    std::unique_ptr<IProxyProvider> proxyProvider;
};

}  // namespace

std::unique_ptr<IHttpClient> addSystemProxyAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client) {
    std::shared_ptr<IHttpClient> wrapped = client.get();
    return std::unique_ptr<IHttpClient>(new SystemProxyAdapter(wrapped));
}

}  // namespace Velgar::Networking
