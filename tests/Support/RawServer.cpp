#include "RawServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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
namespace {

// A socket bound to 127.0.0.1 on a port the OS chooses; returns the port.
int bindLoopback(int descriptor) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return -1;
    }
    socklen_t length = sizeof address;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    return ntohs(address.sin_port);
}

// Reads until the end of the request head, the peer's end, or a second of silence.
std::string readRequestHead(int connection) {
    std::string received;
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos) {
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, 1000) <= 0) {
            return received;
        }
        const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) {
            return received;
        }
        received.append(buffer, static_cast<std::size_t>(count));
    }
    return received;
}

// The Content-Length of a request head; 0 without one.
std::size_t contentLengthOf(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::size_t field = lower.find("\r\ncontent-length:");
    if (field == std::string::npos) {
        return 0;
    }
    return static_cast<std::size_t>(std::strtoull(lower.c_str() + field + 17, nullptr, 10));
}

// Reads the body after the head until `received` holds all of it.
void readBody(int connection, std::string& received) {
    const std::size_t headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        return;
    }
    const std::size_t total = headEnd + 4 + contentLengthOf(received.substr(0, headEnd + 2));
    char buffer[4096];
    while (received.size() < total) {
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, 1000) <= 0) {
            return;
        }
        const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) {
            return;
        }
        received.append(buffer, static_cast<std::size_t>(count));
    }
}

void sendAll(int connection, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t count = send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(count);
    }
}

}  // namespace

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
