// CprHttpClient: carries requests out over the network, one transport
// session per call. Internal to the library; hosts get it through
// createHttpClient(HttpClientType::Cpr).
#pragma once

#include <Networking/Http/HttpClient.h>

namespace Velgar::Networking {

class CprHttpClient final : public IHttpClient {
public:
    explicit CprHttpClient(ClientSettings settings = {});

    Response get(const Request& request, const Options& options) override;
    Response head(const Request& request, const Options& options) override;
    Response post(const Request& request, const std::vector<MultipartPart>& parts,
                  const Options& options) override;
    Response post(const Request& request, const std::string& body,
                  const Options& options) override;

private:
    ClientSettings settings_;
};

}  // namespace Velgar::Networking
