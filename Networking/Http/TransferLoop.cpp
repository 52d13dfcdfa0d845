#include <Networking/Http/TransferLoop.h>

#include <Networking/Transport/LoopCore.h>

namespace Velgar::Networking {

TransferLoop::TransferLoop() : core_(std::make_unique<detail::LoopCore>()) {}

TransferLoop::~TransferLoop() {
    if (core_->inCallback()) {
        // The callback running now belongs to the core: it ends the loop
        // once that callback returns.
        core_->orphan();
        core_.release();
    }
}

// The driving calls keep the core in a local: a callback may destroy this
// object while they run.
void TransferLoop::run() {
    detail::LoopCore* core = core_.get();
    core->run();
}

bool TransferLoop::runFor(std::chrono::milliseconds duration) {
    detail::LoopCore* core = core_.get();
    return core->runFor(duration);
}

std::vector<SocketInterest> TransferLoop::descriptors() const { return core_->descriptors(); }

std::chrono::milliseconds TransferLoop::timeout() const { return core_->timeout(); }

void TransferLoop::process(NativeSocket socket, int events) {
    detail::LoopCore* core = core_.get();
    core->process(socket, events);
}

void TransferLoop::processTimeout() {
    detail::LoopCore* core = core_.get();
    core->processTimeout();
}

void TransferLoop::wakeup() { core_->wakeup(); }

bool TransferLoop::cancel(TransferId id) { return core_->cancel(id); }

bool TransferLoop::idle() const { return core_->idle(); }

}  // namespace Velgar::Networking
