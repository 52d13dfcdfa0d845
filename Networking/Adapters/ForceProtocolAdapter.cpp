#include <Networking/Adapters/Adapters.h>
#include <Networking/Adapters/Detail/ForwardingClient.h>

namespace Velgar::Networking {
namespace detail {
namespace {

// Constant-initialised, so a static initialiser elsewhere may read them.
constexpr const char* httpProtocol = "http";
constexpr const char* httpsProtocol = "https";

// Replaces the protocol of every request URL and nothing else; an unknown
// setting passes the URL through.
class ForceProtocolAdapter final : public ForwardingClient {
public:
    ForceProtocolAdapter(const std::shared_ptr<IHttpClient>& client, ForceProtocolSettings settings)
        : ForwardingClient(client), settings(settings) {}

private:
    void forward(Chain& chain) override {
        Request copy = chain.call().request();
        switch (settings) {
            case ForceProtocolSettings::ForceHttp:
                copy.url.setProtocol(httpProtocol);
                break;
            case ForceProtocolSettings::ForceHttps:
                copy.url.setProtocol(httpsProtocol);
                break;
        }
        chain.proceed(chain.call().with(copy), wrapped());
    }

    ForceProtocolSettings settings;
};

}  // namespace
}  // namespace detail

std::unique_ptr<IHttpClient> addForceProtocolAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client, ForceProtocolSettings settings) {
    return std::make_unique<detail::ForceProtocolAdapter>(client.get(), settings);
}

}  // namespace Velgar::Networking
