#include "LoopbackSocket.h"

#include "Sockets.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <cctype>
#include <cstdlib>

namespace Velgar::Testing::detail {

LoopbackListener::LoopbackListener(const std::string& name, std::function<void(int)> serve)
    : serve_(std::move(serve)) {
    startSockets();
    listener_ = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
    if (listener_ < 0) {
        throw std::runtime_error(name + ": no socket");
    }
    port_ = bindLoopback(listener_);
    if (port_ <= 0 || listen(listener_, 16) != 0) {
        closeSocket(listener_);
        throw std::runtime_error(name + ": cannot listen on 127.0.0.1");
    }
    thread_ = std::thread([this] { run(); });
}

LoopbackListener::~LoopbackListener() {
    stopping_ = true;
    thread_.join();
    closeSocket(listener_);
}

std::string LoopbackListener::url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

void LoopbackListener::run() {
    while (!stopping_.load()) {
        pollfd readable{listener_, POLLIN, 0};
        if (pollSockets(&readable, 1, 50) <= 0) {
            continue;
        }
        const int connection = static_cast<int>(accept(listener_, nullptr, nullptr));
        if (connection < 0) {
            continue;
        }
        serve_(connection);
        closeSocket(connection);
    }
}

int bindLoopback(int descriptor) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return -1;
    }
    // Port 0 left the choice to the kernel, so the actual port is read back from the socket.
    socklen_t length = sizeof address;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    return ntohs(address.sin_port);
}

std::string readRequestHead(int connection) {
    std::string received;
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos) {
        pollfd readable{connection, POLLIN, 0};
        if (pollSockets(&readable, 1, 1000) <= 0) {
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

namespace {

// The Content-Length of a request head; 0 without one.
std::size_t contentLengthOf(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The leading CRLF keeps a name like X-Content-Length from matching. CRLF and field name are
    // 17 characters, the offset where the number is parsed.
    const std::size_t field = lower.find("\r\ncontent-length:");
    if (field == std::string::npos) {
        return 0;
    }
    return static_cast<std::size_t>(std::strtoull(lower.c_str() + field + 17, nullptr, 10));
}

}  // namespace

void readBody(int connection, std::string& received) {
    const std::size_t headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        return;
    }
    const std::size_t total = headEnd + 4 + contentLengthOf(received.substr(0, headEnd + 2));
    char buffer[4096];
    while (received.size() < total) {
        pollfd readable{connection, POLLIN, 0};
        if (pollSockets(&readable, 1, 1000) <= 0) {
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
    // In pieces, each after the socket can take more: a send blocked on a
    // full buffer is not woken by the peer's reset under Wine, which would
    // hang the server thread once the client has gone.
    constexpr std::size_t piece = 64 * 1024;
    std::size_t sent = 0;
    while (sent < data.size()) {
        pollfd writable{connection, POLLOUT, 0};
        const int ready = pollSockets(&writable, 1, 1000);
        if (ready < 0 || (writable.revents & (POLLERR | POLLHUP)) != 0) {
            return;
        }
        if (ready == 0) {
            continue;
        }
        const std::size_t size = std::min(piece, data.size() - sent);
        const auto count = send(connection, data.data() + sent, static_cast<int>(size), MSG_NOSIGNAL);
        if (count <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(count);
    }
}

}  // namespace Velgar::Testing::detail
