// ForwardingClient: the base of every adapter. It turns each of the five
// operations, and both ways of starting a call on a TransferLoop, into one
// Chain (Detail/Chain.h) and hands it to `forward`, where the adapter does
// its one job, once for the blocking and the loop's path. Internal to the
// library.
//
//   class LoudAdapter : public detail::ForwardingClient {
//   public:
//       using ForwardingClient::ForwardingClient;
//   private:
//       void forward(detail::Chain& chain) override {
//           Request copy = chain.call().request();
//           copy.headers["X-Loud"] = "1";
//           chain.proceed(chain.call().with(copy), wrapped());
//       }
//   };
//
// On a loop, `forward` runs inside start() and its continuations as
// callbacks of the loop; what it throws inside start() leaves start() with
// nothing started. The adapter must outlive the transfers it started, as any
// client must.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Networking/Adapters/Detail/Call.h>
#include <Networking/Adapters/Detail/Chain.h>
#include <Networking/Http/HttpClient.h>

namespace Velgar::Networking::detail {

class LoopChain;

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

    TransferId start(TransferLoop& loop, const Request& request, const std::string& method,
                     const std::string& body, const Options& options,
                     std::function<void(Response)> done) final;
    TransferId start(TransferLoop& loop, const Request& request,
                     const std::vector<MultipartPart>& parts, const Options& options,
                     std::function<void(Response)> done) final;

protected:
    // The adapter's job around one call, which ends with chain.finish().
    virtual void forward(Chain& chain) = 0;

    IHttpClient& wrapped() const { return *client; }

private:
    Response answer(const Call& call);
    TransferId startChain(std::unique_ptr<LoopChain> chain);

    // Co-owned: it lives at least as long as the adapter.
    std::shared_ptr<IHttpClient> client;
};

}  // namespace Velgar::Networking::detail
