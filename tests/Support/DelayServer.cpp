#include "Support/DelayServer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Velgar::Testing {

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
    std::string in;
    std::string out;
    std::size_t sent = 0;
    // Waiting for its timer: no further request is read meanwhile.
    bool waiting = false;
    // Tells this connection's timers from those of an earlier one on the
    // same descriptor.
    std::uint64_t serial = 0;
    bool writeInterest = false;
};

struct Due {
    Clock::time_point when;
    int socket;
    std::uint64_t serial;
    std::size_t bytes;
    bool operator>(const Due& other) const { return when > other.when; }
};

}  // namespace

struct DelayServer::Impl {
    int listener = -1;
    int epoll = -1;
    int stop = -1;
    int port = 0;
    std::unordered_map<int, Connection> connections;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> timers;
    std::uint64_t nextSerial = 1;
    std::size_t waitingNow = 0;
    std::atomic<std::size_t> requests{0};
    std::atomic<std::size_t> accepted{0};
    std::atomic<std::size_t> peak{0};
    std::thread thread;

    void serve() {
        std::vector<epoll_event> events(256);
        for (;;) {
            int wait = -1;
            if (!timers.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(timers.top().when - Clock::now());
                wait = static_cast<int>(std::max<long long>(0, left.count()));
            }
            const int ready = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), wait);
            for (int i = 0; i < ready; ++i) {
                const int socket = events[i].data.fd;
                if (socket == stop) {
                    return;
                }
                if (socket == listener) {
                    acceptAll();
                    continue;
                }
                if ((events[i].events & (EPOLLERR | EPOLLHUP)) != 0 && (events[i].events & EPOLLIN) == 0) {
                    close(socket);
                    continue;
                }
                if ((events[i].events & EPOLLOUT) != 0 && !flush(socket)) {
                    continue;
                }
                if ((events[i].events & EPOLLIN) != 0) {
                    readFrom(socket);
                }
            }
            fireDue();
        }
    }

    void acceptAll() {
        for (;;) {
            const int socket = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (socket < 0) {
                return;  // EAGAIN, or out of descriptors: the client's transfer fails
            }
            const int on = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = socket;
            ::epoll_ctl(epoll, EPOLL_CTL_ADD, socket, &event);
            Connection& connection = connections[socket];
            connection = Connection();
            connection.serial = nextSerial++;
            ++accepted;
        }
    }

    void close(int socket) {
        const auto found = connections.find(socket);
        if (found != connections.end()) {
            if (found->second.waiting) {
                --waitingNow;
            }
            connections.erase(found);
        }
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, socket, nullptr);
        ::close(socket);
    }

    void readFrom(int socket) {
        Connection& connection = connections[socket];
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(socket, buffer, sizeof buffer);
            if (got > 0) {
                connection.in.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                close(socket);
                return;
            }
            if (errno != EINTR) {
                break;
            }
        }
        takeRequest(socket, connection);
    }

    // The next whole request head of `connection`, when it is not waiting.
    void takeRequest(int socket, Connection& connection) {
        const std::size_t end = connection.in.find("\r\n\r\n");
        if (connection.waiting || end == std::string::npos) {
            return;
        }
        const std::string line = connection.in.substr(0, connection.in.find("\r\n"));
        connection.in.erase(0, end + 4);
        unsigned long delay = 0;
        unsigned long bytes = 0;
        char extra = 0;
        if (std::sscanf(line.c_str(), "GET /wait/%lu/%lu HTTP/1.%c", &delay, &bytes, &extra) != 3) {
            answer(socket, connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
            return;
        }
        connection.waiting = true;
        ++waitingNow;
        peak = std::max(peak.load(), waitingNow);
        timers.push({Clock::now() + std::chrono::milliseconds(delay), socket, connection.serial, bytes});
    }

    void fireDue() {
        const auto now = Clock::now();
        while (!timers.empty() && timers.top().when <= now) {
            const Due due = timers.top();
            timers.pop();
            const auto found = connections.find(due.socket);
            if (found == connections.end() || found->second.serial != due.serial) {
                continue;  // closed meanwhile
            }
            Connection& connection = found->second;
            connection.waiting = false;
            --waitingNow;
            ++requests;
            answer(due.socket, connection,
                   "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(due.bytes) + "\r\n\r\n" + std::string(due.bytes, 'x'));
        }
    }

    void answer(int socket, Connection& connection, std::string response) {
        connection.out += response;
        if (flush(socket)) {
            // A request that came behind this one.
            takeRequest(socket, connections[socket]);
        }
    }

    // Writes what it can; false when the connection was closed.
    bool flush(int socket) {
        Connection& connection = connections[socket];
        while (connection.sent < connection.out.size()) {
            const ssize_t put = ::send(socket, connection.out.data() + connection.sent,
                                       connection.out.size() - connection.sent, MSG_NOSIGNAL);
            if (put > 0) {
                connection.sent += static_cast<std::size_t>(put);
                continue;
            }
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                watchWrites(socket, connection, true);
                return true;
            }
            close(socket);
            return false;
        }
        connection.out.clear();
        connection.sent = 0;
        watchWrites(socket, connection, false);
        return true;
    }

    void watchWrites(int socket, Connection& connection, bool on) {
        if (connection.writeInterest == on) {
            return;
        }
        connection.writeInterest = on;
        epoll_event event{};
        event.events = on ? EPOLLIN | EPOLLOUT : EPOLLIN;
        event.data.fd = socket;
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, socket, &event);
    }
};

DelayServer::DelayServer(int backlog) : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    impl.epoll = ::epoll_create1(EPOLL_CLOEXEC);
    impl.stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl.listener < 0 || impl.epoll < 0 || impl.stop < 0 ||
        ::bind(impl.listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(impl.listener, backlog) != 0 ||
        ::getsockname(impl.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const std::string reason = std::strerror(errno);
        for (const int descriptor : {impl.listener, impl.epoll, impl.stop}) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
        throw std::runtime_error("DelayServer cannot listen: " + reason);
    }
    impl.port = ntohs(address.sin_port);
    for (const int descriptor : {impl.listener, impl.stop}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = descriptor;
        ::epoll_ctl(impl.epoll, EPOLL_CTL_ADD, descriptor, &event);
    }
    impl.thread = std::thread([&impl] { impl.serve(); });
}

DelayServer::~DelayServer() {
    const std::uint64_t one = 1;
    (void)!::write(impl_->stop, &one, sizeof one);
    impl_->thread.join();
    for (const auto& [socket, connection] : impl_->connections) {
        ::close(socket);
    }
    ::close(impl_->listener);
    ::close(impl_->epoll);
    ::close(impl_->stop);
}

int DelayServer::port() const { return impl_->port; }

std::string DelayServer::url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + pathAndQuery;
}

std::size_t DelayServer::requestCount() const { return impl_->requests.load(); }

std::size_t DelayServer::connectionCount() const { return impl_->accepted.load(); }

std::size_t DelayServer::peakWaiting() const { return impl_->peak.load(); }

void DelayServer::resetCounts() {
    impl_->requests = 0;
    impl_->accepted = 0;
    // The thread raises it again from the requests it holds.
    impl_->peak = 0;
}

}  // namespace Velgar::Testing
