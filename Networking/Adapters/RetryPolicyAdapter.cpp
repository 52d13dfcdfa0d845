#include <Networking/Adapters/Adapters.h>
#include <Networking/Adapters/Detail/ForwardingClient.h>
#include <Networking/Adapters/Detail/ResumableBody.h>
#include <Networking/Adapters/Detail/RetryDelay.h>
#include <Networking/Detail/AsciiCase.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include <curl/curl.h>

namespace Velgar::Networking {
namespace detail {
namespace {

// Short enough that a cancelled wait ends within the promised 50 ms.
constexpr std::chrono::milliseconds pollInterval{20};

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
// wait between attempts on the caller's thread.
class RetryPolicyAdapter final : public ForwardingClient {
public:
    RetryPolicyAdapter(const std::shared_ptr<IHttpClient>& client, const RetryPolicy& policy)
        : ForwardingClient(client), policy(checked(policy)) {}

private:
    Response forward(const Call& call) override {
        const bool unsafe = !policy.retryUnsafeMethods && !isIdempotent(call.method());
        ResumableBody body(call.request(), call.options());
        Options attemptOptions = call.options();
        std::minstd_rand random;
        bool seeded = false;
        Response result;
        for (int attempt = 1;; ++attempt) {
            const bool last = attempt >= policy.maxAttempts;
            // Decided at the head, so that the body of an answer that will be
            // retried never reaches the caller.
            ResumableBody::RetryAtHead retryAtHead;
            if (!last && !unsafe) {
                retryAtHead = [this](std::int32_t status, const HeaderMap&) {
                    return retriesStatus(status);
                };
            }
            body.route(attemptOptions, std::move(retryAtHead));
            Response response = call.with(body.request()).with(attemptOptions).on(wrapped());
            if (body.refused()) {
                body.explainRefusal(result);
                return result;
            }
            body.settle(response);
            result = std::move(response);
            if (last || !retries(result, unsafe) || !body.mayRetry()) {
                return result;
            }
            if (!seeded) {
                random.seed(std::random_device{}());
                seeded = true;
            }
            const double fraction = std::uniform_real_distribution<double>(0.0, 1.0)(random);
            if (!wait(delayAfter(result, attempt, fraction), call.options())) {
                Response cancelled;
                cancelled.error = {ErrorCode::RequestCancelled,
                                   "Request cancelled while waiting to retry"};
                return cancelled;
            }
        }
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

    // False when the caller cancelled during the wait.
    static bool wait(std::chrono::milliseconds delay, const Options& options) {
        const auto until = std::chrono::steady_clock::now() + delay;
        for (;;) {
            if (options.isCancelled && options.isCancelled()) {
                return false;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= until) {
                return true;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                until - now, pollInterval));
        }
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
