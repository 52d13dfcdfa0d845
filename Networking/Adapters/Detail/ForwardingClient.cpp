#include <Networking/Adapters/Detail/ForwardingClient.h>

#include <stdexcept>
#include <thread>
#include <utility>

#include <Networking/Transport/LoopCore.h>

namespace Velgar::Networking::detail {

Chain::~Chain() = default;

void Chain::proceed(const Call& call, IHttpClient& client) {
    proceed(call, client, [this](Response response) { finish(std::move(response)); });
}

std::optional<std::chrono::steady_clock::duration> nextLook(
    std::chrono::steady_clock::time_point until, const Options& options) {
    if (options.isCancelled && options.isCancelled()) {
        return std::nullopt;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) {
        return std::chrono::steady_clock::duration::zero();
    }
    if (!options.isCancelled) {
        return until - now;
    }
    return std::min<std::chrono::steady_clock::duration>(until - now, waitPollInterval);
}

namespace {

// Each step at once on the caller's thread. The continuations run one after
// another rather than nested in each other, so a call with many attempts
// keeps a flat stack.
class BlockingChain final : public Chain {
public:
    explicit BlockingChain(const Call& call) : call_(call) {}

    const Call& call() const override { return call_; }

    void proceed(const Call& call, IHttpClient& client, Then then) override {
        next_ = [then = std::move(then), response = call.on(client)]() mutable {
            then(std::move(response));
        };
    }

    void wait(std::chrono::milliseconds delay, std::function<void(bool)> then) override {
        const auto until = std::chrono::steady_clock::now() + delay;
        bool waited = true;
        for (;;) {
            const auto look = nextLook(until, call_.options());
            if (!look || *look == std::chrono::steady_clock::duration::zero()) {
                waited = look.has_value();
                break;
            }
            std::this_thread::sleep_for(*look);
        }
        next_ = [then = std::move(then), waited] { then(waited); };
    }

    void finish(Response response) override {
        if (!answer_) {
            answer_ = std::move(response);
        }
    }

    Response run() {
        while (next_) {
            std::function<void()> step = std::move(next_);
            next_ = nullptr;
            step();
        }
        if (!answer_) {
            throw std::logic_error("An adapter ended a call without an answer");
        }
        return std::move(*answer_);
    }

private:
    Call call_;
    std::function<void()> next_;
    std::optional<Response> answer_;
};

}  // namespace

// One call started on a loop: its own copies of the caller's records, the
// transfer or timer it waits for, and the caller's completion. Every
// transfer it starts below is adopted, so that an exception anywhere in the
// tree drops the tree.
class LoopChain final : public LoopTask, public Chain {
public:
    LoopChain(TransferLoop& loop, const Request& request, const std::string& method,
              const std::string& body, const Options& options, std::function<void(Response)> done)
        : loop_(loop), core_(LoopCore::of(loop)), request_(request), method_(method), body_(body),
          options_(options), call_(Call::send(request_, method_, body_, options_)),
          done_(std::move(done)) {}
    LoopChain(TransferLoop& loop, const Request& request, const std::vector<MultipartPart>& parts,
              const Options& options, std::function<void(Response)> done)
        : loop_(loop), core_(LoopCore::of(loop)), request_(request), parts_(parts),
          options_(options), call_(Call::post(request_, parts_, options_)),
          done_(std::move(done)) {}
    ~LoopChain() override { *self_ = nullptr; }

    void begin(TransferId id) { id_ = id; }

    const Call& call() const override { return call_; }
    TransferLoop& loop() const { return loop_; }

    void proceed(const Call& call, IHttpClient& client, Then then) override {
        if (core_.orphaned()) {
            // A callback destroyed the loop; what is left of it is ending.
            finish(cancelledOnLoop());
            return;
        }
        inner_ = call.startOn(client, loop_,
                              [self = self_, then = std::move(then)](Response response) {
                                  LoopChain* chain = *self;
                                  if (chain == nullptr) {
                                      return;  // this call ended without it
                                  }
                                  chain->inner_ = 0;
                                  if (chain->cancelled_) {
                                      chain->finish(response.error.code == ErrorCode::RequestCancelled
                                                        ? std::move(response)
                                                        : cancelledOnLoop());
                                  } else {
                                      then(std::move(response));
                                  }
                              });
        core_.adopt(id_, inner_);
    }

    void wait(std::chrono::milliseconds delay, std::function<void(bool)> then) override {
        waiting_ = std::move(then);
        until_ = std::chrono::steady_clock::now() + delay;
        // The first look, as a blocking wait makes it, comes at once.
        timer_ = core_.addTimer(std::chrono::milliseconds(0), id_, [this] { look(); });
    }

    void finish(Response response) override {
        if (finished_) {
            return;
        }
        finished_ = true;
        core_.cancelTimer(std::exchange(timer_, 0));
        core_.complete(id_, [done = std::move(done_), response = std::move(response)]() mutable {
            done(std::move(response));
        });
    }

    // A transfer in flight is cancelled and its completion ends this call; a
    // wait ends at once.
    void cancel() override {
        cancelled_ = true;
        if (inner_ != 0 && core_.cancel(inner_)) {
            return;
        }
        finish(cancelledOnLoop());
    }

    // The adapter's job threw inside start(): nothing of this call goes on,
    // and no completion is called.
    void abort() {
        cancelled_ = true;
        finished_ = true;
        if (inner_ != 0) {
            core_.cancel(inner_);
        }
        core_.cancelTimer(std::exchange(timer_, 0));
        core_.complete(id_, [] {});
    }

private:
    void look() {
        timer_ = 0;
        const auto next = nextLook(until_, call_.options());
        if (next && *next > std::chrono::steady_clock::duration::zero()) {
            timer_ = core_.addTimer(std::chrono::ceil<std::chrono::milliseconds>(*next), id_,
                                    [this] { look(); });
            return;
        }
        std::function<void(bool)> then = std::move(waiting_);
        waiting_ = nullptr;
        then(next.has_value());
    }

    TransferLoop& loop_;
    LoopCore& core_;
    Request request_;
    std::string method_;
    std::string body_;
    std::vector<MultipartPart> parts_;
    Options options_;
    Call call_;
    std::function<void(Response)> done_;
    // Lets a completion of a transfer below tell whether this call still is.
    std::shared_ptr<LoopChain*> self_ = std::make_shared<LoopChain*>(this);
    TransferId id_ = 0;
    TransferId inner_ = 0;
    LoopCore::TimerId timer_ = 0;
    std::chrono::steady_clock::time_point until_;
    std::function<void(bool)> waiting_;
    bool cancelled_ = false;
    bool finished_ = false;
};

ForwardingClient::~ForwardingClient() = default;

Response ForwardingClient::answer(const Call& call) {
    BlockingChain chain(call);
    forward(chain);
    return chain.run();
}

Response ForwardingClient::get(const Request& request, const Options& options) {
    return answer(Call::get(request, options));
}

Response ForwardingClient::head(const Request& request, const Options& options) {
    return answer(Call::head(request, options));
}

Response ForwardingClient::post(const Request& request, const std::vector<MultipartPart>& parts,
                                const Options& options) {
    return answer(Call::post(request, parts, options));
}

Response ForwardingClient::post(const Request& request, const std::string& body,
                                const Options& options) {
    return answer(Call::post(request, body, options));
}

Response ForwardingClient::send(const Request& request, const std::string& method,
                                const std::string& body, const Options& options) {
    return answer(Call::send(request, method, body, options));
}

TransferId ForwardingClient::startChain(std::unique_ptr<LoopChain> chain) {
    LoopChain& started = *chain;
    const TransferId id = LoopCore::of(started.loop()).add(std::move(chain));
    started.begin(id);
    try {
        forward(started);
    } catch (...) {
        started.abort();
        throw;
    }
    return id;
}

TransferId ForwardingClient::start(TransferLoop& loop, const Request& request,
                                   const std::string& method, const std::string& body,
                                   const Options& options, std::function<void(Response)> done) {
    return startChain(
        std::make_unique<LoopChain>(loop, request, method, body, options, std::move(done)));
}

TransferId ForwardingClient::start(TransferLoop& loop, const Request& request,
                                   const std::vector<MultipartPart>& parts, const Options& options,
                                   std::function<void(Response)> done) {
    return startChain(std::make_unique<LoopChain>(loop, request, parts, options, std::move(done)));
}

}  // namespace Velgar::Networking::detail
