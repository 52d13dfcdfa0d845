#include <Networking/Adapters/Adapters.h>
#include <Networking/Adapters/Detail/ForwardingClient.h>
#include <Networking/Adapters/Detail/ResumableBody.h>
#include <Networking/Adapters/Detail/StreamedBody.h>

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
// attempt left it, or the call ends with that attempt. A streamed request
// body is sent again only once rewound.
class RetriesAdapter final : public ForwardingClient {
public:
    RetriesAdapter(const std::shared_ptr<IHttpClient>& client, const std::vector<Retry>& retries)
        : ForwardingClient(checked(client, retries)), retries(retries) {}

private:
    // What one call's attempts share.
    struct Attempts {
        explicit Attempts(const Call& call)
            : body(call.request(), call.options()), options(call.options()) {}
        ResumableBody body;
        Options options;
        Response earlier;
    };

    void forward(Chain& chain) override {
        attempt(chain, std::make_shared<Attempts>(chain.call()), 0);
    }

    void attempt(Chain& chain, const std::shared_ptr<Attempts>& state, std::size_t i) {
        Attempts& attempts = *state;
        attempts.options.timeout = retries[i].timeout;
        // The caller's finer limit would override the attempt's own.
        attempts.options.timeoutMs = std::chrono::milliseconds(0);
        attempts.body.route(attempts.options, nullptr);
        IHttpClient& target = retries[i].client ? *retries[i].client : wrapped();
        chain.proceed(
            chain.call().with(attempts.body.request()).with(attempts.options), target,
            [this, &chain, state, i](Response attempt) {
                Attempts& attempts = *state;
                if (attempts.body.refused()) {
                    // Only a continuation is refused, so an earlier attempt exists.
                    attempts.body.explainRefusal(attempts.earlier);
                    chain.finish(std::move(attempts.earlier));
                    return;
                }
                attempts.body.settle(attempt);
                if (attempt.error.code != ErrorCode::OperationTimedOut ||
                    i + 1 == retries.size() || !attempts.body.mayRetry() ||
                    !mayResendBody(chain.call(), attempt)) {
                    chain.finish(std::move(attempt));
                    return;
                }
                attempts.earlier = std::move(attempt);
                this->attempt(chain, state, i + 1);
            });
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
