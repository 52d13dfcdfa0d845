#include <Networking/Transport/LoopCore.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <Networking/Transport/ConnectionShare.h>
#include <Networking/Transport/LibcurlGlobal.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace Velgar::Networking::detail {
namespace {

using Clock = std::chrono::steady_clock;

// After this many rounds of cancelling at the loop's end, what still runs is
// dropped without a completion: a completion that starts a new transfer
// every time it is called would otherwise keep the loop alive for ever.
constexpr int shutdownRounds = 1000;

std::chrono::milliseconds untilDue(Clock::time_point due, Clock::time_point now) {
    if (due <= now) {
        return std::chrono::milliseconds(0);
    }
    // Rounded up: woken a little early, the loop would find nothing due and
    // wait again for the remaining fraction.
    return std::chrono::ceil<std::chrono::milliseconds>(due - now);
}

// A socket another thread can make readable, to end a wait early.
class WakeSignal {
public:
    WakeSignal() {
#ifdef _WIN32
        // A datagram socket sending to itself: Winsock waits on sockets only.
        socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (socket_ == INVALID_SOCKET) {
            throw std::runtime_error("TransferLoop: no socket for its wake-up signal");
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        u_long nonBlocking = 1;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::ioctlsocket(socket_, FIONBIO, &nonBlocking) != 0) {
            ::closesocket(socket_);
            throw std::runtime_error("TransferLoop: no socket for its wake-up signal");
        }
#else
        if (::pipe(pipe_) != 0) {
            throw std::runtime_error("TransferLoop: no pipe for its wake-up signal");
        }
        for (int end : pipe_) {
            ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
            ::fcntl(end, F_SETFD, FD_CLOEXEC);
        }
#endif
    }
    ~WakeSignal() {
#ifdef _WIN32
        ::closesocket(socket_);
#else
        ::close(pipe_[0]);
        ::close(pipe_[1]);
#endif
    }
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Safe from any thread; a signal already pending is enough.
    void raise() const {
        const char byte = 1;
#ifdef _WIN32
        ::send(socket_, &byte, 1, 0);
#else
        [[maybe_unused]] const ssize_t written = ::write(pipe_[1], &byte, 1);
#endif
    }
    void clear() const {
        char bytes[64];
#ifdef _WIN32
        while (::recv(socket_, bytes, sizeof(bytes), 0) > 0) {
        }
#else
        while (::read(pipe_[0], bytes, sizeof(bytes)) > 0) {
        }
#endif
    }
    curl_socket_t waitable() const {
#ifdef _WIN32
        return socket_;
#else
        return pipe_[0];
#endif
    }

private:
#ifdef _WIN32
    SOCKET socket_ = INVALID_SOCKET;
#else
    int pipe_[2] = {-1, -1};
#endif
};

}  // namespace

Response cancelledOnLoop() {
    Response response;
    response.error.code = ErrorCode::RequestCancelled;
    response.error.message = "The transfer was cancelled on its TransferLoop";
    return response;
}

namespace {

class Answered final : public LoopTask {
public:
    void cancel() override {}  // completed before anyone could cancel it
};

}  // namespace

TransferId answerOnLoop(LoopCore& core, Response response, std::function<void(Response)> done) {
    const TransferId id = core.add(std::make_unique<Answered>());
    core.complete(id, [done = std::move(done), response = std::move(response)]() mutable {
        done(std::move(response));
    });
    return id;
}

LoopTask::~LoopTask() = default;
void LoopTask::easyDone(CURL*, CURLcode) {}
void LoopTask::abandon(const std::exception_ptr&) {}

struct LoopCore::Impl {
    struct Entry {
        std::unique_ptr<LoopTask> task;
        TransferId owner = 0;
        std::vector<TransferId> children;
        bool cancelling = false;
    };
    struct Timer {
        std::multimap<Clock::time_point, TimerId>::iterator due;
        TransferId owner = 0;
        std::function<void()> fire;
    };
    // A completion waiting to run, with the task it ends (destroyed after it).
    struct Ready {
        TransferId owner = 0;
        std::function<void()> completion;
        std::unique_ptr<LoopTask> task;
    };

    Impl() : multi(curl_multi_init()) {
        if (multi == nullptr) {
            throw std::runtime_error("TransferLoop: libcurl could not make a multi handle");
        }
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
        // Transfers to one host over HTTP/2 share a connection.
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    }
    ~Impl() {
        for (const auto& [easy, owner] : easyOwners) {
            curl_multi_remove_handle(multi, easy);
        }
        curl_multi_cleanup(multi);
    }

    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*);
    static int onTimer(CURLM*, long milliseconds, void* self);

    template <typename F>
    void dispatch(TransferId who, F&& work);
    void failed(TransferId who, std::exception_ptr why);
    void drop(TransferId id, const std::exception_ptr& why,
              std::unordered_set<TransferId>& dropped);
    void detachFromOwner(TransferId id, TransferId owner);
    void socketAction(curl_socket_t socket, int mask);
    void afterLibcurl();
    void ended(CURL* easy, CURLcode code);
    void curlTimeoutIfDue();
    void readDone();
    void fireDue();
    void drainReady();
    void settle();
    void wait(std::optional<std::chrono::milliseconds> limit);
    void step(std::optional<std::chrono::milliseconds> limit);
    void enter(const char* operation) const;
    std::optional<Clock::time_point> nextDue() const;
    bool idle() const {
        return entries.empty() && timers.empty() && ready.empty() && failures.empty();
    }
    // The driving call is to return now.
    bool ending() const { return orphaned || woken || !failures.empty(); }

    CURLM* multi;
    WakeSignal wake;
    int depth = 0;
    bool orphaned = false;
    // wakeup() was called since the driving call began.
    bool woken = false;

    // Each reusing client's connections; outlive the tasks' handles.
    struct Connections {
        std::weak_ptr<const void> owner;
        std::unique_ptr<ConnectionShare> share;
    };
    std::unordered_map<const void*, Connections> connections;
    // Before the tasks, which leave their gates as they go.
    std::unordered_map<const void*, std::unique_ptr<TransferGate>> gates;
    std::map<TransferId, Entry> entries;
    TransferId lastId = 0;
    std::multimap<Clock::time_point, TimerId> byDue;
    std::unordered_map<TimerId, Timer> timers;
    TimerId lastTimer = 0;
    std::deque<Ready> ready;
    std::deque<std::exception_ptr> failures;
    // Tasks dropped or ended while one of their functions may still be on
    // the stack; destroyed once the loop is between steps.
    std::vector<std::unique_ptr<LoopTask>> graveyard;

    std::unordered_map<CURL*, TransferId> easyOwners;
    // libcurl is running callbacks (it refuses to add or remove a handle
    // then): what was asked meanwhile, done once it returns.
    bool inLibcurl = false;
    std::vector<CURL*> laterAdds;
    std::vector<CURL*> laterRemovals;
    std::unordered_map<curl_socket_t, int> sockets;
    std::optional<Clock::time_point> curlDue;
};

int LoopCore::Impl::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto* impl = static_cast<Impl*>(self);
    if (what == CURL_POLL_REMOVE) {
        impl->sockets.erase(socket);
    } else {
        impl->sockets[socket] = what;
    }
    return 0;
}

int LoopCore::Impl::onTimer(CURLM*, long milliseconds, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (milliseconds < 0) {
        impl->curlDue.reset();
    } else {
        impl->curlDue = Clock::now() + std::chrono::milliseconds(milliseconds);
    }
    return 0;
}

// Runs `work` as a callback of the loop; what it throws ends the tree of
// transfers `who` belongs to and waits for the driving call to rethrow it.
template <typename F>
void LoopCore::Impl::dispatch(TransferId who, F&& work) {
    ++depth;
    try {
        work();
    } catch (...) {
        --depth;
        failed(who, std::current_exception());
        return;
    }
    --depth;
}

void LoopCore::Impl::failed(TransferId who, std::exception_ptr why) {
    failures.push_back(why);
    auto found = entries.find(who);
    if (found == entries.end()) {
        return;  // it had completed; nothing of it is left to end
    }
    // The exception ends the outermost transfer: an adapter's task cannot
    // go on once a transfer below it was lost.
    TransferId root = who;
    for (auto owner = entries.find(found->second.owner); owner != entries.end();
         owner = entries.find(owner->second.owner)) {
        root = owner->first;
    }
    std::unordered_set<TransferId> dropped;
    drop(root, why, dropped);
    for (auto timer = timers.begin(); timer != timers.end();) {
        if (dropped.count(timer->second.owner) != 0) {
            byDue.erase(timer->second.due);
            timer = timers.erase(timer);
        } else {
            ++timer;
        }
    }
    for (auto item = ready.begin(); item != ready.end();) {
        if (dropped.count(item->owner) != 0) {
            graveyard.push_back(std::move(item->task));
            item = ready.erase(item);
        } else {
            ++item;
        }
    }
}

void LoopCore::Impl::drop(TransferId id, const std::exception_ptr& why,
                          std::unordered_set<TransferId>& dropped) {
    auto found = entries.find(id);
    if (found == entries.end()) {
        return;
    }
    const std::vector<TransferId> children = std::move(found->second.children);
    for (TransferId child : children) {
        drop(child, why, dropped);
    }
    found = entries.find(id);
    try {
        found->second.task->abandon(why);
    } catch (...) {
        // The first exception is the one the driving call rethrows.
    }
    detachFromOwner(id, found->second.owner);
    graveyard.push_back(std::move(found->second.task));
    entries.erase(found);
    dropped.insert(id);
}

void LoopCore::Impl::detachFromOwner(TransferId id, TransferId owner) {
    auto parent = entries.find(owner);
    if (parent != entries.end()) {
        std::vector<TransferId>& siblings = parent->second.children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
    }
}

void LoopCore::Impl::socketAction(curl_socket_t socket, int mask) {
    int running = 0;
    // libcurl calls the transfers' callbacks from here; each catches what
    // it throws itself, and the depth refuses a nested drive.
    ++depth;
    inLibcurl = true;
    curl_multi_socket_action(multi, socket, mask, &running);
    inLibcurl = false;
    --depth;
    afterLibcurl();
}

void LoopCore::Impl::afterLibcurl() {
    for (CURL* easy : laterRemovals) {
        curl_multi_remove_handle(multi, easy);
    }
    laterRemovals.clear();
    std::vector<CURL*> adds = std::move(laterAdds);
    laterAdds.clear();
    for (CURL* easy : adds) {
        // One taken off again before it was added is no longer owned.
        if (easyOwners.count(easy) != 0 && curl_multi_add_handle(multi, easy) != CURLM_OK) {
            ended(easy, CURLE_FAILED_INIT);
        }
    }
}

// Tells the owner of `easy`, now off the multi handle, that it ended.
void LoopCore::Impl::ended(CURL* easy, CURLcode code) {
    auto owner = easyOwners.find(easy);
    if (owner == easyOwners.end()) {
        return;
    }
    const TransferId id = owner->second;
    easyOwners.erase(owner);
    auto entry = entries.find(id);
    if (entry != entries.end()) {
        LoopTask* task = entry->second.task.get();
        dispatch(id, [&] { task->easyDone(easy, code); });
    }
}

void LoopCore::Impl::curlTimeoutIfDue() {
    if (curlDue && *curlDue <= Clock::now()) {
        curlDue.reset();
        socketAction(CURL_SOCKET_TIMEOUT, 0);
    }
}

void LoopCore::Impl::readDone() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(multi, easy);
        ended(easy, code);
    }
}

void LoopCore::Impl::fireDue() {
    const Clock::time_point now = Clock::now();
    // Only what was due when this began: a timer set by one that fires, even
    // without a delay, waits for the next round.
    const TimerId newest = lastTimer;
    std::vector<TimerId> due;
    for (auto timer = byDue.begin(); timer != byDue.end() && timer->first <= now; ++timer) {
        if (timer->second <= newest) {
            due.push_back(timer->second);
        }
    }
    for (TimerId id : due) {
        auto timer = timers.find(id);
        if (timer == timers.end()) {
            continue;  // cancelled by one that fired before it
        }
        const TransferId owner = timer->second.owner;
        std::function<void()> fire = std::move(timer->second.fire);
        byDue.erase(timer->second.due);
        timers.erase(timer);
        dispatch(owner, fire);
    }
}

void LoopCore::Impl::drainReady() {
    while (!ready.empty()) {
        Ready item = std::move(ready.front());
        ready.pop_front();
        dispatch(item.owner, item.completion);
    }
}

// Everything that became due or ready while libcurl or a callback ran.
void LoopCore::Impl::settle() {
    curlTimeoutIfDue();
    readDone();
    fireDue();
    drainReady();
    graveyard.clear();
}

std::optional<Clock::time_point> LoopCore::Impl::nextDue() const {
    std::optional<Clock::time_point> next = curlDue;
    if (!byDue.empty() && (!next || byDue.begin()->first < *next)) {
        next = byDue.begin()->first;
    }
    return next;
}

// Waits for a socket, the next due time or a wake-up, at most `limit`
// (none: without a limit), and lets libcurl act on the ready sockets.
void LoopCore::Impl::wait(std::optional<std::chrono::milliseconds> limit) {
    std::optional<std::chrono::milliseconds> span = limit;
    if (!ready.empty()) {
        span = std::chrono::milliseconds(0);
    } else if (std::optional<Clock::time_point> due = nextDue()) {
        const std::chrono::milliseconds untilNext = untilDue(*due, Clock::now());
        span = span ? std::min(*span, untilNext) : untilNext;
    }
    const int timeoutMs =
        span ? static_cast<int>(std::min<std::chrono::milliseconds::rep>(span->count(), 1 << 30))
             : -1;
#ifdef _WIN32
    std::vector<WSAPOLLFD> polled;
#else
    std::vector<pollfd> polled;
#endif
    polled.reserve(sockets.size() + 1);
    for (const auto& [socket, what] : sockets) {
        short events = 0;
        if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) {
            events |= POLLIN;
        }
        if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) {
            events |= POLLOUT;
        }
        polled.push_back({socket, events, 0});
    }
    polled.push_back({wake.waitable(), POLLIN, 0});
#ifdef _WIN32
    const int count = ::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), timeoutMs);
#else
    const int count = ::poll(polled.data(), static_cast<nfds_t>(polled.size()), timeoutMs);
#endif
    if (count <= 0) {
        return;  // the time came, or a signal interrupted the wait
    }
    for (const auto& entry : polled) {
        if (entry.revents == 0) {
            continue;
        }
        if (entry.fd == wake.waitable()) {
            wake.clear();
            woken = true;
            continue;
        }
        int mask = 0;
        if ((entry.revents & (POLLIN | POLLHUP)) != 0) {
            mask |= CURL_CSELECT_IN;
        }
        if ((entry.revents & POLLOUT) != 0) {
            mask |= CURL_CSELECT_OUT;
        }
        if ((entry.revents & (POLLERR | POLLNVAL)) != 0) {
            mask |= CURL_CSELECT_ERR;
        }
        socketAction(entry.fd, mask);
    }
}

void LoopCore::Impl::step(std::optional<std::chrono::milliseconds> limit) {
    settle();
    if (idle() || ending()) {
        return;
    }
    wait(limit);
    settle();
}

void LoopCore::Impl::enter(const char* operation) const {
    if (depth > 0) {
        throw std::logic_error(std::string("TransferLoop::") + operation +
                               " called from inside a callback of the same loop");
    }
}

LoopCore::LoopCore() {
    initialiseLibcurl();
    impl_ = std::make_unique<Impl>();
}

LoopCore::~LoopCore() {
    shutdown();
}

LoopCore& LoopCore::of(TransferLoop& loop) { return *loop.core_; }

TransferId LoopCore::add(std::unique_ptr<LoopTask> task) {
    const TransferId id = ++impl_->lastId;
    impl_->entries[id].task = std::move(task);
    return id;
}

void LoopCore::adopt(TransferId outer, TransferId inner) {
    Impl& impl = *impl_;
    auto parent = impl.entries.find(outer);
    auto child = impl.entries.find(inner);
    if (parent == impl.entries.end() || child == impl.entries.end() || outer == inner) {
        return;
    }
    impl.detachFromOwner(inner, child->second.owner);
    child->second.owner = outer;
    parent->second.children.push_back(inner);
}

bool LoopCore::complete(TransferId id, std::function<void()> completion) {
    Impl& impl = *impl_;
    auto found = impl.entries.find(id);
    if (found == impl.entries.end()) {
        return false;
    }
    Impl::Entry& entry = found->second;
    // Transfers still running below it go on as the loop's own.
    for (TransferId child : entry.children) {
        auto orphan = impl.entries.find(child);
        if (orphan != impl.entries.end()) {
            orphan->second.owner = 0;
        }
    }
    impl.detachFromOwner(id, entry.owner);
    impl.ready.push_back(Impl::Ready{entry.owner, std::move(completion), std::move(entry.task)});
    impl.entries.erase(found);
    return true;
}

bool LoopCore::running(TransferId id) const { return impl_->entries.count(id) != 0; }

LoopCore::TimerId LoopCore::addTimer(std::chrono::milliseconds delay, TransferId owner,
                                     std::function<void()> fire) {
    Impl& impl = *impl_;
    const TimerId id = ++impl.lastTimer;
    const auto due = impl.byDue.emplace(Clock::now() + std::max(delay, std::chrono::milliseconds(0)), id);
    impl.timers.emplace(id, Impl::Timer{due, owner, std::move(fire)});
    return id;
}

void LoopCore::cancelTimer(TimerId timer) {
    Impl& impl = *impl_;
    auto found = impl.timers.find(timer);
    if (found != impl.timers.end()) {
        impl.byDue.erase(found->second.due);
        impl.timers.erase(found);
    }
}

CURLMcode LoopCore::addEasy(CURL* easy, TransferId owner) {
    Impl& impl = *impl_;
    if (impl.inLibcurl) {
        impl.easyOwners[easy] = owner;
        impl.laterAdds.push_back(easy);
        return CURLM_OK;
    }
    const CURLMcode code = curl_multi_add_handle(impl.multi, easy);
    if (code == CURLM_OK) {
        impl.easyOwners[easy] = owner;
    }
    return code;
}

void LoopCore::removeEasy(CURL* easy) {
    Impl& impl = *impl_;
    if (impl.easyOwners.erase(easy) == 0) {
        return;
    }
    if (!impl.inLibcurl) {
        curl_multi_remove_handle(impl.multi, easy);
        return;
    }
    auto pending = std::find(impl.laterAdds.begin(), impl.laterAdds.end(), easy);
    if (pending != impl.laterAdds.end()) {
        impl.laterAdds.erase(pending);
    } else {
        impl.laterRemovals.push_back(easy);
    }
}

CURLM* LoopCore::multi() const { return impl_->multi; }

TransferGate& LoopCore::gate(const void* owner, TransferLimits limits) {
    std::unique_ptr<TransferGate>& gate = impl_->gates[owner];
    if (!gate) {
        gate = std::make_unique<TransferGate>(limits);
    }
    return *gate;
}

CURLSH* LoopCore::connectionsOf(const std::shared_ptr<const void>& owner) {
    auto& held = impl_->connections;
    auto found = held.find(owner.get());
    if (found != held.end() && found->second.owner.lock() == owner) {
        return found->second.share->handle();
    }
    // Those of clients gone (one may have left its address to `owner`):
    // nothing of theirs runs, so nothing uses their connections.
    for (auto each = held.begin(); each != held.end();) {
        each = each->second.owner.expired() ? held.erase(each) : std::next(each);
    }
    Impl::Connections& made = held[owner.get()];
    made.owner = owner;
    made.share = std::make_unique<ConnectionShare>(true);
    return made.share->handle();
}

void LoopCore::forgetGate(const void* owner) {
    auto found = impl_->gates.find(owner);
    if (found != impl_->gates.end() && found->second->empty()) {
        impl_->gates.erase(found);
    }
}

bool LoopCore::inCallback() const { return impl_->depth > 0; }

void LoopCore::run() {
    impl_->enter("run");
    impl_->woken = false;
    while (!impl_->idle() && !impl_->ending()) {
        impl_->step(std::nullopt);
    }
    leave();
}

bool LoopCore::runFor(std::chrono::milliseconds duration) {
    impl_->enter("runFor");
    impl_->woken = false;
    const Clock::time_point end = Clock::now() + std::max(duration, std::chrono::milliseconds(0));
    do {
        impl_->step(untilDue(end, Clock::now()));
    } while (!impl_->idle() && !impl_->ending() && Clock::now() < end);
    return leave();
}

std::vector<SocketInterest> LoopCore::descriptors() const {
    std::vector<SocketInterest> interests;
    interests.reserve(impl_->sockets.size());
    for (const auto& [socket, what] : impl_->sockets) {
        SocketInterest interest;
        interest.socket = static_cast<NativeSocket>(socket);
        interest.read = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        interest.write = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        interests.push_back(interest);
    }
    return interests;
}

std::chrono::milliseconds LoopCore::timeout() const {
    if (!impl_->ready.empty()) {
        return std::chrono::milliseconds(0);
    }
    const std::optional<Clock::time_point> due = impl_->nextDue();
    return due ? untilDue(*due, Clock::now()) : std::chrono::milliseconds(-1);
}

void LoopCore::process(NativeSocket socket, int events) {
    impl_->enter("process");
    int mask = 0;
    if ((events & SocketReadable) != 0) {
        mask |= CURL_CSELECT_IN;
    }
    if ((events & SocketWritable) != 0) {
        mask |= CURL_CSELECT_OUT;
    }
    if ((events & SocketFailed) != 0) {
        mask |= CURL_CSELECT_ERR;
    }
    impl_->socketAction(static_cast<curl_socket_t>(socket), mask);
    impl_->settle();
    leave();
}

void LoopCore::processTimeout() {
    impl_->enter("processTimeout");
    impl_->settle();
    leave();
}

void LoopCore::wakeup() { impl_->wake.raise(); }

bool LoopCore::cancel(TransferId id) {
    Impl& impl = *impl_;
    auto found = impl.entries.find(id);
    if (found == impl.entries.end() || found->second.cancelling) {
        return false;
    }
    found->second.cancelling = true;
    LoopTask* task = found->second.task.get();
    impl.dispatch(id, [task] { task->cancel(); });
    return true;
}

bool LoopCore::idle() const { return impl_->idle(); }

void LoopCore::orphan() {
    Impl& impl = *impl_;
    impl.orphaned = true;
    // Cancelled now, so that no transfer calls back into a host that is
    // tearing down (libcurl may go on with one for the rest of the call
    // under way); their completions follow when the loop ends.
    cancelOutermost();
}

// Adapters cancel what they started below them.
void LoopCore::cancelOutermost() {
    std::vector<TransferId> outermost;
    for (const auto& [id, entry] : impl_->entries) {
        if (entry.owner == 0 && !entry.cancelling) {
            outermost.push_back(id);
        }
    }
    for (TransferId id : outermost) {
        cancel(id);
    }
}

bool LoopCore::orphaned() const { return impl_->orphaned; }

void LoopCore::shutdown() {
    Impl& impl = *impl_;
    for (int round = 0; round < shutdownRounds && !(impl.entries.empty() && impl.ready.empty());
         ++round) {
        cancelOutermost();
        impl.drainReady();
        impl.graveyard.clear();
    }
    // What is left cannot end on its own: dropped without a completion.
    impl.ready.clear();
    for (auto& [id, entry] : impl.entries) {
        impl.graveyard.push_back(std::move(entry.task));
    }
    impl.entries.clear();
    impl.graveyard.clear();
    impl.timers.clear();
    impl.byDue.clear();
    impl.failures.clear();
}

// Ends a driving call: a loop destroyed by its callback goes now; otherwise
// the oldest exception a callback threw is rethrown. True when idle.
bool LoopCore::leave() {
    Impl& impl = *impl_;
    if (impl.orphaned) {
        delete this;
        throw std::logic_error(
            "TransferLoop destroyed from inside one of its own callbacks: it ended, with its "
            "transfers cancelled, once that callback returned");
    }
    if (!impl.failures.empty()) {
        std::exception_ptr failure = impl.failures.front();
        impl.failures.pop_front();
        std::rethrow_exception(failure);
    }
    return impl.idle();
}

}  // namespace Velgar::Networking::detail
