// IHttpClient::start for a client that does not run requests on a loop
// itself, and startFuture.
#include <Networking/Http/HttpClient.h>

#include <chrono>
#include <utility>

#include <Networking/Transport/LoopCore.h>

namespace Velgar::Networking {
namespace {

// The blocking call, made the next time the loop is driven.
class BlockingCall final : public detail::LoopTask {
public:
    BlockingCall(detail::LoopCore& core, std::function<void(Response)> done)
        : core_(core), done_(std::move(done)) {}

    // The id is stored before the timer is set, because finish() passes it to the core. The
    // timer's lambda holds a bare `this`, so the task must live until the timer has run or been
    // cancelled. call() is synchronous: the driving thread does nothing else until it returns.
    void begin(TransferId id, std::function<Response()> call) {
        id_ = id;
        timer_ = core_.addTimer(std::chrono::milliseconds(0), id,
                                [this, call = std::move(call)] { finish(call()); });
    }

    // The timer is withdrawn first, so that the request is not made after its cancellation has
    // been reported.
    void cancel() override {
        core_.cancelTimer(timer_);
        finish(detail::cancelledOnLoop());
    }

private:
    // Moves done_ and the response into the closure, which then no longer depends on this task;
    // done_ is spent afterwards, so a task finishes once. The lambda is mutable because its
    // captured response could otherwise only be copied into done.
    void finish(Response response) {
        core_.complete(id_, [done = std::move(done_), response = std::move(response)]() mutable {
            done(std::move(response));
        });
    }

    detail::LoopCore& core_;
    std::function<void(Response)> done_;
    TransferId id_ = 0;
    detail::LoopCore::TimerId timer_ = 0;
};

TransferId startBlocking(TransferLoop& loop, std::function<Response()> call,
                         std::function<void(Response)> done) {
    detail::LoopCore& core = detail::LoopCore::of(loop);
    auto task = std::make_unique<BlockingCall>(core, std::move(done));
    // Taken before ownership passes to the core. Moving the unique_ptr leaves the object where it
    // is, so the reference still serves for begin(), which needs the id that add() returns.
    BlockingCall& started = *task;
    const TransferId id = core.add(std::move(task));
    started.begin(id, std::move(call));
    return id;
}

// Holds the promise of startFuture: a transfer dropped because a callback
// threw leaves the exception in the future instead of a broken promise.
class FutureHolder final : public detail::LoopTask {
public:
    FutureHolder(detail::LoopCore& core, std::shared_ptr<std::promise<Response>> promise)
        : core_(core), promise_(std::move(promise)) {}

    // Only passes the cancellation on to the client's own transfer. That transfer's completion,
    // with RequestCancelled, then fulfils the promise through the callback given in startFuture.
    void cancel() override { core_.cancel(inner); }
    void abandon(const std::exception_ptr& why) override { promise_->set_exception(why); }

    // 0, which names no transfer, until client.start has returned in startFuture.
    TransferId inner = 0;

private:
    detail::LoopCore& core_;
    std::shared_ptr<std::promise<Response>> promise_;
};

}  // namespace

TransferId IHttpClient::start(TransferLoop& loop, const Request& request,
                              const std::string& method, const std::string& body,
                              const Options& options, std::function<void(Response)> done) {
    // The arguments are captured by value, since the caller's objects may be gone when the loop
    // reaches the call. The client is captured as a bare pointer and must outlive the transfer.
    return startBlocking(
        loop, [this, request, method, body, options] { return send(request, method, body, options); },
        std::move(done));
}

TransferId IHttpClient::start(TransferLoop& loop, const Request& request,
                              const std::vector<MultipartPart>& parts, const Options& options,
                              std::function<void(Response)> done) {
    return startBlocking(
        loop, [this, request, parts, options] { return post(request, parts, options); },
        std::move(done));
}

std::future<Response> startFuture(IHttpClient& client, TransferLoop& loop, const Request& request,
                                  const std::string& method, const std::string& body,
                                  const Options& options) {
    detail::LoopCore& core = detail::LoopCore::of(loop);
    // Shared because std::function needs a copyable callable, which a lambda owning a promise is
    // not; the holder and the completion also both use it.
    auto promise = std::make_shared<std::promise<Response>>();
    std::future<Response> future = promise->get_future();
    auto holder = std::make_unique<FutureHolder>(core, promise);
    FutureHolder& held = *holder;
    // Two entries stand for one request: this outer one holds the promise, the inner one is the
    // client's transfer. The inner completion completes the outer entry, whose own completion sets
    // the value.
    const TransferId outer = core.add(std::move(holder));
    try {
        held.inner = client.start(loop, request, method, body, options,
                                  [&core, outer, promise](Response response) {
                                      core.complete(outer,
                                                    [promise, response = std::move(response)] {
                                                        promise->set_value(response);
                                                    });
                                  });
    } catch (...) {
        // When the client throws instead of starting, the outer entry is ended with an empty
        // action so that it does not stay on the loop. The caller gets the exception and no
        // future.
        core.complete(outer, [] {});
        throw;
    }
    core.adopt(outer, held.inner);
    return future;
}

}  // namespace Velgar::Networking
