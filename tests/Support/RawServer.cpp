#include "RawServer.h"

#include "LoopbackSocket.h"

#include "Sockets.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Velgar::Testing {

using detail::bindLoopback;
using detail::readBody;
using detail::readRequestHead;
using detail::sendAll;

int closedLoopbackPort() {
    startSockets();
    const int descriptor = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
    if (descriptor < 0) {
        throw std::runtime_error("closedLoopbackPort: no socket");
    }
    const int port = bindLoopback(descriptor);
    closeSocket(descriptor);
    if (port <= 0) {
        throw std::runtime_error("closedLoopbackPort: cannot bind");
    }
    return port;
}

struct RawServer::Impl {
    Mode mode = Mode::CloseWithoutAnswer;
    std::atomic<std::size_t> connections{0};
    Responder responder;
    Ending ending = Ending::Close;
    mutable std::mutex mutex;
    // Guarded by mutex: the listener thread appends while requests() copies.
    std::vector<std::string> requests;
    // Last: its thread reads the members above until it is destroyed.
    std::unique_ptr<detail::LoopbackListener> listener;

    void serve(int connection) {
        ++connections;
        std::string head = readRequestHead(connection);
        if (responder) {
            readBody(connection, head);
            std::size_t index = 0;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                index = requests.size();
                requests.push_back(head);
            }
            sendAll(connection, responder(head, index));
            if (ending == Ending::Reset) {
                // Closed with a reset (RST), not the orderly end (FIN).
                linger reset{};
                reset.l_onoff = 1;
                reset.l_linger = 0;
                setsockopt(connection, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                           sizeof(reset));
            }
        } else if (mode == Mode::EchoRawHead) {
            sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                "Connection: close\r\nContent-Length: " +
                                    std::to_string(head.size()) + "\r\n\r\n" + head);
        }
    }
};

RawServer::RawServer(Mode mode) : RawServer(mode, nullptr) {}

RawServer::RawServer(Responder responder, Ending ending)
    : RawServer(Mode::CloseWithoutAnswer, std::move(responder)) {
    impl_->ending = ending;
}

RawServer::RawServer(Mode mode, Responder responder) : impl_(std::make_unique<Impl>()) {
    impl_->mode = mode;
    impl_->responder = std::move(responder);
    // Created after mode and responder are set, since a connection may be served at once. The
    // handler holds the Impl pointer, which stays valid until the listener is gone.
    impl_->listener = std::make_unique<detail::LoopbackListener>(
        "raw server", [impl = impl_.get()](int connection) { impl->serve(connection); });
}

// Defined here, where Impl is complete. The listener goes first and joins its thread, so a
// responder that does not return blocks destruction.
RawServer::~RawServer() = default;

int RawServer::port() const { return impl_->listener->port(); }

std::string RawServer::url(const std::string& pathAndQuery) const {
    return impl_->listener->url(pathAndQuery);
}

std::size_t RawServer::connectionCount() const { return impl_->connections.load(); }

std::vector<std::string> RawServer::requests() const {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

}  // namespace Velgar::Testing
