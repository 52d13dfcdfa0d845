// StubHttpClient: performs nothing and answers every request with an empty
// Ok response. Internal to the library; hosts get it through
// createHttpClient(HttpClientType::Stub).
#pragma once

#include <Networking/Http/HttpClient.h>

namespace Velgar::Networking::detail {

class StubHttpClient final : public IHttpClient {
public:
    Response get(const Request& request, const Options& options) override;
    Response head(const Request& request, const Options& options) override;
    Response post(const Request& request, const std::vector<MultipartPart>& parts,
                  const Options& options) override;
    Response post(const Request& request, const std::string& body,
                  const Options& options) override;
    Response send(const Request& request, const std::string& method, const std::string& body,
                  const Options& options) override;
    // The same answers, as completions on the loop's next drive.
    TransferId start(TransferLoop& loop, const Request& request, const std::string& method,
                     const std::string& body, const Options& options,
                     std::function<void(Response)> done) override;
    TransferId start(TransferLoop& loop, const Request& request,
                     const std::vector<MultipartPart>& parts, const Options& options,
                     std::function<void(Response)> done) override;
};

}  // namespace Velgar::Networking::detail
