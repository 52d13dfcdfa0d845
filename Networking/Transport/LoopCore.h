// LoopCore: what a TransferLoop (Networking/Http/TransferLoop.h) is made of:
// the transfers started on it, their timers, the completions waiting to be
// called, and one libcurl multi handle driven through its socket interface.
// Internal to the library.
//
// A transfer is a LoopTask the loop holds under a TransferId; whoever started
// it (a client, an adapter) ends it with complete(), whose completion then
// runs on the driving thread between callbacks, never nested in one. A task
// that needs a libcurl transfer adds its easy handle and hears of its end in
// easyDone(); one that must wait sets a timer. An adapter's task adopts the
// transfers it starts below it, so that when a callback anywhere in that tree
// throws, the whole tree is dropped (no completion) and the driving call
// rethrows.
//
//   class Task : public detail::LoopTask { ... };
//   detail::LoopCore& core = detail::LoopCore::of(loop);
//   TransferId id = core.add(std::make_unique<Task>(...));
//   core.addEasy(easy, id);                  // Task::easyDone follows
//   core.complete(id, [done, response] { done(response); });
//
// Everything here runs on the driving thread, except wakeup().
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include <curl/curl.h>

#include <Networking/Http/Response.h>
#include <Networking/Http/TransferLoop.h>
#include <Networking/Transport/TransferGate.h>

namespace Velgar::Networking::detail {

class LoopCore;

// What a transfer ended by TransferLoop::cancel (or by its loop's end)
// completes with.
Response cancelledOnLoop();

// A transfer that is over as it starts (a refused request, a client that
// performs nothing): `done` gets `response` on the next drive.
TransferId answerOnLoop(LoopCore& core, Response response, std::function<void(Response)> done);

class LoopTask {
public:
    // Ends the task silently: no completion follows. The loop destroys a
    // task after its completion ran, or when it drops it.
    virtual ~LoopTask();
    // Ends the transfer now, closing what it holds open; its completion,
    // with ErrorCode::RequestCancelled, follows through LoopCore::complete().
    virtual void cancel() = 0;
    // A libcurl transfer this task added ended with `code`; the handle is
    // already off the multi handle.
    virtual void easyDone(CURL* easy, CURLcode code);
    // The task is about to be dropped because a callback of its tree threw
    // `why`; a task that owes someone an answer other than its completion
    // (a promise) gives it here.
    virtual void abandon(const std::exception_ptr& why);
};

class LoopCore {
public:
    using TimerId = std::uint64_t;

    LoopCore();
    ~LoopCore();
    LoopCore(const LoopCore&) = delete;
    LoopCore& operator=(const LoopCore&) = delete;

    static LoopCore& of(TransferLoop& loop);

    // Holds `task` until it completes; its id.
    TransferId add(std::unique_ptr<LoopTask> task);
    // `inner` (started by `outer`'s task) is dropped with `outer`.
    void adopt(TransferId outer, TransferId inner);
    // The transfer is over: it leaves the loop, `completion` runs when the
    // loop is next between callbacks, and the task is destroyed after it.
    // False (and nothing runs) when `id` is not running.
    bool complete(TransferId id, std::function<void()> completion);
    bool running(TransferId id) const;

    // `fire` runs once, no sooner than `delay` from now, unless cancelled or
    // dropped with `owner` (0: owned by no transfer).
    TimerId addTimer(std::chrono::milliseconds delay, TransferId owner, std::function<void()> fire);
    void cancelTimer(TimerId timer);

    // Runs `easy` on the loop's multi handle; `owner`'s task hears of its
    // end. A code other than CURLM_OK: it was not added. Called from inside
    // a libcurl callback (a write callback starting a transfer), the handle
    // is added once libcurl returns, and a failure then comes as easyDone.
    CURLMcode addEasy(CURL* easy, TransferId owner);
    // Takes a running transfer off the multi handle before its end (which
    // closes its connection); easyDone does not follow. From inside a
    // libcurl callback it leaves once libcurl returns: the handle must live
    // until then (a task is destroyed only between callbacks), and whatever
    // libcurl still calls on it meanwhile is the owner's to ignore.
    void removeEasy(CURL* easy);
    // The multi handle, for its options (limits, multiplexing).
    CURLM* multi() const;

    // The gate of `owner` (a client) on this loop, made with `limits` when
    // it has none; forgetGate() drops it once nothing runs or waits there.
    // `owner` must live as long as anything runs or waits at its gate.
    TransferGate& gate(const void* owner, TransferLimits limits);
    void forgetGate(const void* owner);

    // The connections, DNS answers and TLS sessions of `owner` (a client
    // that reuses connections) on this loop: its requests here share them,
    // and no other client's do, as on the client's own multi handles. Made
    // at first use; kept while both the loop and `owner` live.
    CURLSH* connectionsOf(const std::shared_ptr<const void>& owner);

    // A callback of this loop is running.
    bool inCallback() const;

    // TransferLoop's operations.
    void run();
    bool runFor(std::chrono::milliseconds duration);
    std::vector<SocketInterest> descriptors() const;
    std::chrono::milliseconds timeout() const;
    void process(NativeSocket socket, int events);
    void processTimeout();
    void wakeup();
    bool cancel(TransferId id);
    bool idle() const;
    // The TransferLoop is destroyed from inside a callback: the core cancels
    // everything at once, lives on until the callback returns, then calls
    // what completions are left, deletes itself, and the driving call
    // throws.
    void orphan();
    // The TransferLoop is gone: nothing may be started through it.
    bool orphaned() const;
    // Cancels everything and calls every completion (the loop's end).
    void shutdown();

private:
    bool leave();
    void cancelOutermost();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Networking::detail
