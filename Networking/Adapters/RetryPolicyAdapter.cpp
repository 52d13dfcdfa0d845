#include <Networking/Adapters/Adapters.h>
#include <Networking/Adapters/Detail/ForwardingClient.h>
#include <Networking/Adapters/Detail/ResumableBody.h>
#include <Networking/Adapters/Detail/StreamedBody.h>
#include <Networking/Adapters/Detail/RetryDelay.h>
#include <Networking/Detail/AsciiCase.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <curl/curl.h>

namespace Velgar::Networking {
namespace detail {
namespace {

// Returns its argument so that the check can run inside the constructor's initialiser list. A
// maxAttempts of 1 is valid and means no retry.
const RetryPolicy& checked(const RetryPolicy& policy) {
    if (policy.maxAttempts < 1) {
        throw std::invalid_argument("RetryPolicy::maxAttempts must be at least 1");
    }
    return policy;
}

// RFC 9110 section 9.2.2. Method names are case-sensitive (section 9.1):
// "put" is some other method, of unknown effect.
bool isIdempotent(std::string_view method) {
    for (const std::string_view name : {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"}) {
        if (method == name) {
            return true;
        }
    }
    return false;
}

// A body cut short by the peer's orderly close is a receive failure, whatever
// ErrorCode the conversion gives it.
ErrorCode failureOf(const Error& error) {
    return error.transportCode == CURLE_PARTIAL_FILE ? ErrorCode::NetworkReceiveError
                                                     : error.code;
}

// Failures after which the request cannot have reached the server.
bool neverSent(ErrorCode code) {
    return code == ErrorCode::ConnectionFailure || code == ErrorCode::HostResolutionFailure ||
           code == ErrorCode::ProxyResolutionFailure;
}

// Repeats a request after the answers and failures its policy names, with a
// wait between attempts: on the caller's thread, or on timers of the loop
// the call was started on.
class RetryPolicyAdapter final : public ForwardingClient {
public:
    RetryPolicyAdapter(const std::shared_ptr<IHttpClient>& client, const RetryPolicy& policy)
        : ForwardingClient(client), policy(checked(policy)) {}

private:
    // What one call's attempts share.
    struct Attempts {
        Attempts(const Call& call, bool unsafe)
            : unsafe(unsafe), oneShot(!canResendBody(call)),
              body(call.request(), call.options()), options(call.options()) {}
        const bool unsafe;
        // A streamed body that cannot be rewound is sent once: no answer is
        // dropped for a retry that cannot follow.
        const bool oneShot;
        ResumableBody body;
        Options options;
        std::minstd_rand random;
        bool seeded = false;
        Response result;
    };

    void forward(Chain& chain) override {
        const bool unsafe = !policy.retryUnsafeMethods && !isIdempotent(chain.call().method());
        attempt(chain, std::make_shared<Attempts>(chain.call(), unsafe), 1);
    }

    void attempt(Chain& chain, const std::shared_ptr<Attempts>& state, int number) {
        Attempts& attempts = *state;
        const bool last = number >= policy.maxAttempts;
        // Decided at the head, so that the body of an answer that will be
        // retried never reaches the caller.
        ResumableBody::RetryAtHead retryAtHead;
        if (!last && !attempts.unsafe && !attempts.oneShot) {
            retryAtHead = [this](std::int32_t status, const HeaderMap&) {
                return retriesStatus(status);
            };
        }
        attempts.body.route(attempts.options, std::move(retryAtHead));
        chain.proceed(chain.call().with(attempts.body.request()).with(attempts.options), wrapped(),
                      [this, &chain, state, number, last](Response response) {
                          settle(chain, state, number, last, std::move(response));
                      });
    }

    void settle(Chain& chain, const std::shared_ptr<Attempts>& state, int number, bool last,
                Response response) {
        Attempts& attempts = *state;
        if (attempts.body.refused()) {
            attempts.body.explainRefusal(attempts.result);
            chain.finish(std::move(attempts.result));
            return;
        }
        attempts.body.settle(response);
        attempts.result = std::move(response);
        if (last || !retries(attempts.result, attempts.unsafe) || !attempts.body.mayRetry() ||
            !mayResendBody(chain.call(), attempts.result)) {
            chain.finish(std::move(attempts.result));
            return;
        }
        if (!attempts.seeded) {
            attempts.random.seed(std::random_device{}());
            attempts.seeded = true;
        }
        const double fraction = std::uniform_real_distribution<double>(0.0, 1.0)(attempts.random);
        chain.wait(delayAfter(attempts.result, number, fraction),
                   [this, &chain, state, number](bool waited) {
                       if (!waited) {
                           Response cancelled;
                           cancelled.error = {ErrorCode::RequestCancelled,
                                              "Request cancelled while waiting to retry"};
                           chain.finish(std::move(cancelled));
                           return;
                       }
                       attempt(chain, state, number + 1);
                   });
    }

    bool retriesStatus(std::int32_t status) const {
        return std::find(policy.retryStatuses.begin(), policy.retryStatuses.end(), status) !=
               policy.retryStatuses.end();
    }

    bool retries(const Response& response, bool unsafe) const {
        const ErrorCode code = failureOf(response.error);
        if (code == ErrorCode::Ok) {
            // An answer came, so the request reached the server.
            return !unsafe && retriesStatus(response.statusCode);
        }
        if (unsafe && !neverSent(code)) {
            return false;
        }
        return std::find(policy.retryErrors.begin(), policy.retryErrors.end(), code) !=
               policy.retryErrors.end();
    }

    std::chrono::milliseconds delayAfter(const Response& response, int attempt,
                                         double fraction) const {
        if (policy.honourRetryAfter && response.error.code == ErrorCode::Ok) {
            if (const auto asked = retryAfter(response.headers, std::chrono::system_clock::now(),
                                              policy.maxDelay)) {
                return *asked;
            }
        }
        return backoffDelay(policy, attempt, fraction);
    }

    RetryPolicy policy;
};

}  // namespace
}  // namespace detail

std::unique_ptr<IHttpClient> addRetryPolicyAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client, const RetryPolicy& policy) {
    return std::make_unique<detail::RetryPolicyAdapter>(client.get(), policy);
}

}  // namespace Velgar::Networking
