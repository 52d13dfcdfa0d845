// Chain: one call on its way through an adapter, driven either by a blocking
// operation or by a TransferLoop. An adapter writes its one job once against
// it, as an OkHttp interceptor does: it changes the call, proceeds with it on
// a client below, waits when it must, and finishes with the answer. Internal
// to the library.
//
//   void forward(detail::Chain& chain) override {
//       Request copy = chain.call().request();
//       copy.headers["X-Loud"] = "1";
//       chain.proceed(chain.call().with(copy), wrapped(), [&chain](Response response) {
//           response.headers["X-Was-Loud"] = "1";
//           chain.finish(std::move(response));
//       });
//   }
//
// A blocking chain makes each step at once; a loop's chain starts the call
// on the loop and sets timers for waits. Either way the continuation runs
// after proceed() or wait() returned, so a job reads the same on both paths,
// and it may capture the chain by reference: the chain, and the records its
// call() names, live until finish(). A call given to proceed() is taken (made
// or copied) before proceed() returns, so it may name the job's locals; what
// a continuation needs later it captures by value.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <Networking/Adapters/Detail/Call.h>

namespace Velgar::Networking::detail {

// How often a wait looks at Options::isCancelled: short enough that a
// cancelled wait ends within the 50 ms a retry policy promises.
constexpr std::chrono::milliseconds waitPollInterval{20};

class Chain {
public:
    using Then = std::function<void(Response)>;

    virtual ~Chain();

    // The call as the adapter was given it.
    virtual const Call& call() const = 0;

    // Makes `call` once on `client`; `then` gets its response.
    virtual void proceed(const Call& call, IHttpClient& client, Then then) = 0;
    // The same, with the response as the answer.
    void proceed(const Call& call, IHttpClient& client);

    // Waits `delay`, looking at the caller's Options::isCancelled at once and
    // then every waitPollInterval: `then(true)` once the time passed,
    // `then(false)` as soon as it says the call is cancelled.
    virtual void wait(std::chrono::milliseconds delay, std::function<void(bool waited)> then) = 0;

    // The call's answer: the last step, made once.
    virtual void finish(Response response) = 0;
};

// One look of a wait that ends at `until`: nullopt when `options` say the
// call is cancelled; else how long to wait before the next look (0: the wait
// is over).
std::optional<std::chrono::steady_clock::duration> nextLook(
    std::chrono::steady_clock::time_point until, const Options& options);

}  // namespace Velgar::Networking::detail
