/*
 * Accepts connections through a loopback listener, notes the head of each request, and opens a
 * tunnel when the request is a CONNECT to 127.0.0.1. The listener's callback runs serve, which
 * records the head, picks the answer, connects to the origin and then relays bytes until the
 * tunnel ends. The recorded heads are shared between serve and the reader a test calls, so a mutex
 * guards them.
 */
#include "TunnelProxy.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "LoopbackSocket.h"
#include "Sockets.h"

namespace Velgar::Testing {
namespace {

// A connection to 127.0.0.1:`port`, or -1.
int connectLoopback(int port) {
    startSockets();
    const int descriptor = static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (descriptor >= 0 &&
        ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return descriptor;
    }
    if (descriptor >= 0) {
        closeSocket(descriptor);
    }
    return -1;
}

// Copies bytes both ways until either side closes or goes quiet for 5 s.
void relay(int client, int origin) {
    char buffer[16384];
    for (;;) {
        using Socket = decltype(pollfd::fd);
        // The cast to the type of pollfd::fd is there because that type differs between POSIX and
        // Windows, and brace initialisation refuses a narrowing conversion.
        pollfd both[] = {{static_cast<Socket>(client), POLLIN, 0}, {static_cast<Socket>(origin), POLLIN, 0}};
        // The 5 s start afresh on each pass, so a long transfer goes on as long as no single gap
        // reaches them.
        if (pollSockets(both, 2, 5000) <= 0) {
            return;
        }
        for (int side = 0; side < 2; ++side) {
            // POLLHUP and POLLERR count as readable too, so that recv reports the end; skipping
            // them would make the loop spin.
            if ((both[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const auto n = ::recv(both[side].fd, buffer, static_cast<int>(sizeof buffer), 0);
            if (n <= 0) {
                return;
            }
            detail::sendAll(side == 0 ? origin : client, std::string(buffer, static_cast<std::size_t>(n)));
        }
    }
}

}  // namespace

struct TunnelProxy::Impl {
    mutable std::mutex mutex;
    std::vector<std::string> heads;
    std::unique_ptr<detail::LoopbackListener> listener;

    void serve(int connection) {
        const std::string head = detail::readRequestHead(connection);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            const std::size_t end = head.find("\r\n\r\n");
            // Adding 4 keeps the blank line that ends the head and drops whatever was read after
            // it. Refused requests are recorded too, since this comes before the check of the
            // method.
            heads.push_back(end == std::string::npos ? head : head.substr(0, end + 4));
        }
        // "CONNECT 127.0.0.1:<port> HTTP/1.1": only loopback origins.
        const std::string prefix = "CONNECT 127.0.0.1:";
        if (head.compare(0, prefix.size(), prefix) != 0) {
            detail::sendAll(connection, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        const int origin = connectLoopback(std::atoi(head.c_str() + prefix.size()));
        if (origin < 0) {
            detail::sendAll(connection, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        detail::sendAll(connection, "HTTP/1.1 200 Connection established\r\n\r\n");
        relay(connection, origin);
        closeSocket(origin);
    }
};

TunnelProxy::TunnelProxy() : impl_(std::make_unique<Impl>()) {
    // The callback goes through impl_, so Impl has to exist before the listener does.
    impl_->listener = std::make_unique<detail::LoopbackListener>(
        "tunnel proxy", [this](int connection) { impl_->serve(connection); });
}

// The listener goes first, while impl_ still points to the state its callback uses.
TunnelProxy::~TunnelProxy() { impl_->listener.reset(); }

std::string TunnelProxy::address() const { return impl_->listener->url(""); }

std::vector<std::string> TunnelProxy::heads() const {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->heads;
}

}  // namespace Velgar::Testing
