// TransferLoop: many transfers at once on the thread that drives the loop,
// with no thread of the library's own. A transfer is started on a loop with
// IHttpClient::start (Networking/Http/HttpClient.h) and ends with a call of
// its completion, on the driving thread, once.
//
//   using namespace Velgar::Networking;
//   std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
//   TransferLoop loop;
//   for (const Url& url : urls) {
//       Request request;
//       request.url = url;
//       client->start(loop, request, "GET", "", Options{},
//                     [](Response response) { show(response.statusCode); });
//   }
//   loop.run();   // returns when every transfer has completed
//
// A loop is driven in one of three ways:
//   - run(): until no transfer is left, as a worker or a command-line tool
//     would;
//   - runFor(duration): for at most that long, from a user interface's timer
//     or idle handler;
//   - from a host's own event loop: watch the sockets of descriptors() and
//     the timeout(), then call process() for a socket that became ready and
//     processTimeout() when the time came.
//
// Every callback of a transfer started on the loop (write, head, progress,
// trace and its completion) runs on the driving thread, one at a time, and
// may start or cancel transfers of the same loop. An exception a callback
// throws ends that transfer (its completion is not called) and leaves the
// loop usable; the driving call rethrows it once the loop is consistent
// again, as a blocking request would.
//
// Only wakeup() may be called from another thread; everything else belongs
// to the thread that drives the loop. Destroying the loop cancels what is
// still running: each completion is called once, with
// ErrorCode::RequestCancelled, before the destructor returns. A loop
// destroyed from inside one of its own callbacks ends only once that
// callback returns, and the call driving it then throws std::logic_error.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <Networking/Export.h>

namespace Velgar::Networking {

namespace detail {
class LoopCore;
}

// Names one transfer of one loop; 0 names none.
using TransferId = std::uint64_t;

#ifdef _WIN32
// A Winsock SOCKET.
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

// What the loop waits for on one socket.
struct SocketInterest {
    NativeSocket socket{};
    bool read = false;
    bool write = false;
};

// The events process() is given, combined with |.
enum SocketEvent : int {
    SocketReadable = 1,
    SocketWritable = 2,
    // An error or hang-up the host's loop saw on the socket.
    SocketFailed = 4,
};

class ORB_NETWORKING_API TransferLoop {
public:
    TransferLoop();
    // Cancels every transfer still running and calls their completions.
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    // Drives the loop until no transfer is left (or wakeup() is called).
    // Throws std::logic_error when called from a callback of this loop, and
    // rethrows what a callback threw, one exception a call.
    void run();
    // Drives the loop for at most `duration` (0: only what is ready now);
    // true when no transfer is left. The same refusal as run().
    bool runFor(std::chrono::milliseconds duration);

    // For a host's own event loop: the sockets to watch and for what, and
    // how long it may wait before it must call processTimeout() (-1 ms: no
    // time limit; 0: at once). Both change after every call that drives the
    // loop, and after a transfer is started or cancelled.
    std::vector<SocketInterest> descriptors() const;
    std::chrono::milliseconds timeout() const;
    // After the host's loop saw `events` (SocketEvent values) on `socket`.
    void process(NativeSocket socket, int events);
    // After timeout() passed.
    void processTimeout();

    // Makes run() or runFor() return soon, transfers left or not: the one
    // waiting now, or else the next one. The only call that may be made from
    // any thread; the host's own loop has its own way to be woken.
    void wakeup();

    // Ends the transfer at once, its connection closed rather than left
    // half-read. Its completion, with ErrorCode::RequestCancelled, is called
    // when the loop is next driven (timeout() is 0 until then), never from
    // inside cancel(). False when `id` names no transfer still running on
    // this loop.
    bool cancel(TransferId id);

    // True when no transfer, wait, completion or exception to rethrow is
    // left.
    bool idle() const;

private:
    friend class detail::LoopCore;
    std::unique_ptr<detail::LoopCore> core_;
};

}  // namespace Velgar::Networking
