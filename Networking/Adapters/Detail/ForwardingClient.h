// ForwardingClient: the base of every adapter. It turns each of the five
// operations into one Call and hands it to `forward`, where the adapter does
// its one job and makes the call on the client it wraps. Internal to the
// library.
//
//   class LoudAdapter : public detail::ForwardingClient {
//   public:
//       using ForwardingClient::ForwardingClient;
//   private:
//       Response forward(const detail::Call& call) override {
//           Request copy = call.request();
//           copy.headers["X-Loud"] = "1";
//           return call.with(copy).on(wrapped());
//       }
//   };
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Networking/Adapters/Detail/Call.h>
#include <Networking/Http/HttpClient.h>

namespace Velgar::Networking::detail {

class ForwardingClient : public IHttpClient {
public:
    explicit ForwardingClient(const std::shared_ptr<IHttpClient>& client) : client(client) {}
    ~ForwardingClient() override;

    Response get(const Request& request, const Options& options) final;
    Response head(const Request& request, const Options& options) final;
    Response post(const Request& request, const std::vector<MultipartPart>& parts,
                  const Options& options) final;
    Response post(const Request& request, const std::string& body, const Options& options) final;
    Response send(const Request& request, const std::string& method, const std::string& body,
                  const Options& options) final;

protected:
    // The adapter's job around one call; `call` names the caller's records.
    virtual Response forward(const Call& call) = 0;

    IHttpClient& wrapped() const { return *client; }

private:
    // Co-owned: it lives at least as long as the adapter.
    std::shared_ptr<IHttpClient> client;
};

}  // namespace Velgar::Networking::detail
