// CprHttpClient: carries requests out over the network, one transport
// session per call, sharing the client's settings and caches through its
// context. Internal to the library; hosts get it through
// createHttpClient(HttpClientType::Cpr).
#pragma once

#include <memory>

#include <Networking/Http/HttpClient.h>
#include <Networking/Transport/ClientContext.h>

namespace Velgar::Networking::detail {

class CprHttpClient final : public IHttpClient {
public:
    explicit CprHttpClient(ClientSettings settings = {});

    Response get(const Request& request, const Options& options) override;
    Response head(const Request& request, const Options& options) override;
    Response post(const Request& request, const std::vector<MultipartPart>& parts,
                  const Options& options) override;
    Response post(const Request& request, const std::string& body,
                  const Options& options) override;
    Response send(const Request& request, const std::string& method, const std::string& body,
                  const Options& options) override;
    // Without blocking: the same hops and exchanges, driven by the loop.
    TransferId start(TransferLoop& loop, const Request& request, const std::string& method,
                     const std::string& body, const Options& options,
                     std::function<void(Response)> done) override;
    TransferId start(TransferLoop& loop, const Request& request,
                     const std::vector<MultipartPart>& parts, const Options& options,
                     std::function<void(Response)> done) override;

private:
    std::shared_ptr<ClientContext> context_;
};

}  // namespace Velgar::Networking::detail
