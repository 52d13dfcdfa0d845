#include <Networking/Adapters/Adapters.h>
#include <Networking/Adapters/Detail/ForwardingClient.h>
#include <Networking/Adapters/Detail/ResumableBody.h>

#include <memory>
#include <stdexcept>
#include <utility>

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
// attempt only after a timeout. A streamed body continues where the timed-out
// attempt left it, or the call ends with that attempt.
class RetriesAdapter final : public ForwardingClient {
public:
    RetriesAdapter(const std::shared_ptr<IHttpClient>& client, const std::vector<Retry>& retries)
        : ForwardingClient(checked(client, retries)), retries(retries) {}

private:
    Response forward(const Call& call) override {
        ResumableBody body(call.request(), call.options());
        Options attemptOptions = call.options();
        // Held apart only once a further attempt follows, off the common path.
        std::unique_ptr<Response> earlier;
        for (std::size_t i = 0;; ++i) {
            attemptOptions.timeout = retries[i].timeout;
            // The caller's finer limit would override the attempt's own.
            attemptOptions.timeoutMs = std::chrono::milliseconds(0);
            body.route(attemptOptions, nullptr);
            IHttpClient& target = retries[i].client ? *retries[i].client : wrapped();
            Response attempt = call.with(body.request()).with(attemptOptions).on(target);
            if (body.refused()) {
                // Only a continuation is refused, so an earlier attempt exists.
                body.explainRefusal(*earlier);
                return std::move(*earlier);
            }
            body.settle(attempt);
            if (attempt.error.code != ErrorCode::OperationTimedOut || i + 1 == retries.size() ||
                !body.mayRetry()) {
                return attempt;
            }
            earlier = std::make_unique<Response>(std::move(attempt));
        }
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
