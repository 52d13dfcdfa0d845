#include <Networking/Adapters/Adapters.h>

#include <string>

namespace Velgar::Networking {
namespace {

const std::string httpProtocol = "http";
const std::string httpsProtocol = "https";

// Replaces the protocol of every request URL and nothing else; an unknown
// setting passes the URL through.
class ForceProtocolAdapter : public IHttpClient {
public:
    ForceProtocolAdapter(const std::shared_ptr<IHttpClient>& client, ForceProtocolSettings settings)
        : client(client), settings(settings) {}
    ~ForceProtocolAdapter() override = default;

    Response get(const Request& request, const Options& options) override {
        return client->get(forced(request), options);
    }
    Response head(const Request& request, const Options& options) override {
        return client->head(forced(request), options);
    }
    Response post(const Request& request, const std::vector<MultipartPart>& parts,
                  const Options& options) override {
        return client->post(forced(request), parts, options);
    }
    Response post(const Request& request, const std::string& body,
                  const Options& options) override {
        return client->post(forced(request), body, options);
    }

private:
    Request forced(const Request& request) const {
        Request copy = request;
        switch (settings) {
            case ForceProtocolSettings::ForceHttp:
                copy.url.setProtocol(httpProtocol);
                break;
            case ForceProtocolSettings::ForceHttps:
                copy.url.setProtocol(httpsProtocol);
                break;
        }
        return copy;
    }

    std::shared_ptr<IHttpClient> client;
    ForceProtocolSettings settings;
};

}  // namespace

std::unique_ptr<IHttpClient> addForceProtocolAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client, ForceProtocolSettings settings) {
    return std::make_unique<ForceProtocolAdapter>(client.get(), settings);
}

}  // namespace Velgar::Networking
