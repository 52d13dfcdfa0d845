#include <Networking/Adapters/Adapters.h>
#include <Networking/Adapters/Detail/ForwardingClient.h>

#include <stdexcept>

namespace Velgar::Networking {
namespace detail {
namespace {

std::shared_ptr<IHttpClient> checked(const std::shared_ptr<IHttpClient>& client,
                                     const std::vector<Retry>& retries) {
    if (retries.empty()) {
        throw std::runtime_error("Empty vector of retries provided");
    }
    return client;
}

// One attempt per Retry, each with that Retry's timeout and client; a further
// attempt only after a timeout.
class RetriesAdapter final : public ForwardingClient {
public:
    RetriesAdapter(const std::shared_ptr<IHttpClient>& client, const std::vector<Retry>& retries)
        : ForwardingClient(checked(client, retries)), retries(retries) {}

private:
    Response forward(const Call& call) override {
        Options attemptOptions = call.options();
        const Call attempt = call.with(attemptOptions);
        Response result;
        for (const Retry& retry : retries) {
            attemptOptions.timeout = retry.timeout;
            result = attempt.on(retry.client ? *retry.client : wrapped());
            if (result.error.code != ErrorCode::OperationTimedOut) {
                break;
            }
        }
        return result;
    }

    std::vector<Retry> retries;
};

}  // namespace
}  // namespace detail

std::unique_ptr<IHttpClient> addRetriesAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client,
    const std::vector<Retry>& retries) {
    return std::make_unique<detail::RetriesAdapter>(client.get(), retries);
}

}  // namespace Velgar::Networking
