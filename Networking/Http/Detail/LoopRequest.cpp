#include <Networking/Http/Detail/LoopRequest.h>

#include <exception>
#include <optional>
#include <utility>

#include <Networking/Hops/HopChain.h>
#include <Networking/Hops/Session.h>
#include <Networking/Http/Detail/RequestCallbacks.h>
#include <Networking/Http/Detail/ResponseConversion.h>
#include <Networking/Http/Detail/SessionSetup.h>
#include <Networking/Transport/Exchange.h>
#include <Networking/Transport/TransferGate.h>

namespace Velgar::Networking::detail {

struct LoopRequest::Impl {
    Impl(LoopCore& core, std::shared_ptr<const ClientContext> context, LoopCall call,
         std::function<void(Response)> done)
        : core(core), context(std::move(context)), call(std::move(call)), done(std::move(done)) {}

    void enterGate();
    void leaveGate();
    void launch();
    void nextHop();
    void hopEnded(CURLcode code);
    void takeOff();
    void pollCancellation();
    void finish(Response response);

    LoopCore& core;
    // Held: a client destroyed while its request runs leaves it running.
    const std::shared_ptr<const ClientContext> context;
    const LoopCall call;
    std::function<void(Response)> done;
    TransferId id = 0;
    RequestTarget target;

    TransferGate* gate = nullptr;
    LoopCore::TimerId admission = 0;

    // In this order: the chain refers to the setup, the exchange to the
    // chain while a transfer runs.
    std::optional<SessionSetup> setup;
    std::unique_ptr<Exchange> exchange;
    std::unique_ptr<HopChain> chain;
    // The handle on the loop's multi handle, while a hop runs.
    CURL* running = nullptr;
    LoopCore::TimerId poll = 0;
    // The handle uses the client's connections on this loop.
    bool shared = false;
};

void LoopRequest::Impl::enterGate() {
    const ClientSettings& settings = context->settings();
    const TransferLimits limits{settings.maxTransfers, settings.maxTransfersPerHost};
    if (limits.total == 0 && limits.perHost == 0) {
        launch();
        return;
    }
    gate = &core.gate(context.get(), limits);
    const Origin& origin = target.origin;
    const std::string host = origin.scheme + "://" + origin.host + ":" + origin.port;
    // Admitted by another request's end, which may be inside its callback:
    // this one starts when the loop is next between callbacks.
    const bool now = gate->enter(id, host, [this] {
        admission = core.addTimer(std::chrono::milliseconds(0), id, [this] {
            admission = 0;
            launch();
        });
    });
    if (now) {
        launch();
    }
}

void LoopRequest::Impl::leaveGate() {
    if (gate == nullptr) {
        return;
    }
    TransferGate* left = gate;
    gate = nullptr;
    left->leave(id);
    core.forgetGate(context.get());
}

void LoopRequest::Impl::launch() {
    setup.emplace(sessionSetupOf(*context, std::move(target), call.request, call.options));
    exchange = std::make_unique<Exchange>(*context, call.options, exchangeSettingsOf(*setup), true);
    if (!exchange->setupProblem().empty()) {
        TransferResult refused;
        refused.error = TransportError::InternalError;
        refused.message = exchange->setupProblem();
        finish(convertResponse(std::move(refused)));
        return;
    }
    chain = std::make_unique<HopChain>(*setup, call.options, call.method,
                                       call.hasBody ? &call.body : nullptr,
                                       call.hasParts ? &call.parts : nullptr);
    nextHop();
}

void LoopRequest::Impl::nextHop() {
    const ExchangeRequest* next = chain->next();
    if (next == nullptr) {
        finish(convertResponse(chain->finish()));
        return;
    }
    CURL* easy = exchange->begin(*next, *chain);
    if (!shared && context->settings().reuseConnections) {
        // In place of the client's share: the loop's multi handle serves
        // other clients too, whose connections this one must not take.
        shared = true;
        curl_easy_setopt(easy, CURLOPT_SHARE, core.connectionsOf(context));
    }
    if (core.addEasy(easy, id) != CURLM_OK) {
        hopEnded(CURLE_OUT_OF_MEMORY);
        return;
    }
    running = easy;
    if (call.options.isCancelled) {
        // libcurl asks isCancelled (through the progress function) only when
        // it acts on the transfer: a quiet connection would leave it unasked.
        poll = core.addTimer(Exchange::cancellationPoll, id, [this] { pollCancellation(); });
    }
}

void LoopRequest::Impl::hopEnded(CURLcode code) {
    running = nullptr;
    core.cancelTimer(poll);
    poll = 0;
    ExchangeResult result = exchange->end(code);
    if (std::exception_ptr failure = exchange->failure()) {
        // The loop drops the request (no completion) and the driving call
        // rethrows.
        std::rethrow_exception(failure);
    }
    chain->take(std::move(result));
    nextHop();
}

// Off the multi handle before its end, which closes its connection: nothing
// half-read is left for reuse.
void LoopRequest::Impl::takeOff() {
    if (running != nullptr) {
        exchange->halt();
        core.removeEasy(running);
        running = nullptr;
    }
    core.cancelTimer(poll);
    poll = 0;
}

void LoopRequest::Impl::pollCancellation() {
    poll = 0;
    if (cancelled(call.options)) {
        exchange->halt();
        core.removeEasy(running);
        // What libcurl gives when the progress function says so.
        hopEnded(CURLE_ABORTED_BY_CALLBACK);
        return;
    }
    poll = core.addTimer(Exchange::cancellationPoll, id, [this] { pollCancellation(); });
}

void LoopRequest::Impl::finish(Response response) {
    leaveGate();
    core.complete(id, [done = std::move(done), response = std::move(response)]() mutable {
        done(std::move(response));
    });
}

TransferId LoopRequest::start(LoopCore& core, std::shared_ptr<const ClientContext> context,
                              LoopCall call, RequestTarget target,
                              std::function<void(Response)> done) {
    auto task = std::make_unique<LoopRequest>(core, std::move(context), std::move(call),
                                              std::move(done));
    Impl& impl = *task->impl_;
    impl.target = std::move(target);
    impl.id = core.add(std::move(task));
    try {
        impl.enterGate();
    } catch (...) {
        // Not started after all: the caller hears of it from start().
        impl.takeOff();
        impl.leaveGate();
        core.complete(impl.id, [] {});
        throw;
    }
    return impl.id;
}

LoopRequest::LoopRequest(LoopCore& core, std::shared_ptr<const ClientContext> context,
                         LoopCall call, std::function<void(Response)> done)
    : impl_(std::make_unique<Impl>(core, std::move(context), std::move(call), std::move(done))) {}

LoopRequest::~LoopRequest() {
    // Dropped (a callback threw) or ended: nothing of it stays on the loop.
    impl_->takeOff();
    impl_->core.cancelTimer(impl_->admission);
    impl_->leaveGate();
}

void LoopRequest::cancel() {
    Impl& impl = *impl_;
    impl.takeOff();
    impl.core.cancelTimer(impl.admission);
    impl.admission = 0;
    impl.finish(cancelledOnLoop());
}

void LoopRequest::easyDone(CURL*, CURLcode code) { impl_->hopEnded(code); }

}  // namespace Velgar::Networking::detail
