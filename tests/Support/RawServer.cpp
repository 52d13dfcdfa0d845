#include "RawServer.h"

#include "LoopbackSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace Velgar::Testing {

using detail::bindLoopback;
using detail::readBody;
using detail::readRequestHead;
using detail::sendAll;

int closedLoopbackPort() {
    const int descriptor = socket(AF_INET, SOCK_STREAM, 0);
    if (descriptor < 0) {
        throw std::runtime_error("closedLoopbackPort: no socket");
    }
    const int port = bindLoopback(descriptor);
    close(descriptor);
    if (port <= 0) {
        throw std::runtime_error("closedLoopbackPort: cannot bind");
    }
    return port;
}

struct RawServer::Impl {
    Mode mode = Mode::CloseWithoutAnswer;
    int listener = -1;
    int port = 0;
    std::atomic<std::size_t> connections{0};
    std::atomic<bool> stopping{false};
    std::thread thread;
    Responder responder;
    mutable std::mutex mutex;
    std::vector<std::string> requests;

    void serve() {
        while (!stopping.load()) {
            pollfd readable{listener, POLLIN, 0};
            if (poll(&readable, 1, 50) <= 0) {
                continue;
            }
            const int connection = accept(listener, nullptr, nullptr);
            if (connection < 0) {
                continue;
            }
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
            } else if (mode == Mode::EchoRawHead) {
                sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                    "Connection: close\r\nContent-Length: " +
                                        std::to_string(head.size()) + "\r\n\r\n" + head);
            }
            close(connection);
        }
    }
};

RawServer::RawServer(Mode mode) : RawServer(mode, nullptr) {}

RawServer::RawServer(Responder responder) : RawServer(Mode::CloseWithoutAnswer, std::move(responder)) {}

RawServer::RawServer(Mode mode, Responder responder) : impl_(std::make_unique<Impl>()) {
    impl_->mode = mode;
    impl_->responder = std::move(responder);
    impl_->listener = socket(AF_INET, SOCK_STREAM, 0);
    if (impl_->listener < 0) {
        throw std::runtime_error("raw server: no socket");
    }
    impl_->port = bindLoopback(impl_->listener);
    if (impl_->port <= 0 || listen(impl_->listener, 16) != 0) {
        close(impl_->listener);
        throw std::runtime_error("raw server: cannot listen on 127.0.0.1");
    }
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

RawServer::~RawServer() {
    impl_->stopping = true;
    impl_->thread.join();
    close(impl_->listener);
}

int RawServer::port() const { return impl_->port; }

std::string RawServer::url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + pathAndQuery;
}

std::size_t RawServer::connectionCount() const { return impl_->connections.load(); }

std::vector<std::string> RawServer::requests() const {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

}  // namespace Velgar::Testing
