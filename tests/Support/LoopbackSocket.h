// Socket pieces shared by the raw loopback servers; internal to the support
// library.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace Velgar::Testing::detail {

// A socket listening on 127.0.0.1, on a port the OS chooses, whose thread
// hands each accepted connection to `serve` (which may block; stopping()
// tells it the listener is going away) and closes it afterwards. The
// destructor stops the thread and closes the socket.
class LoopbackListener {
public:
    // `name` starts the message of the std::runtime_error thrown when no
    // socket can listen.
    LoopbackListener(const std::string& name, std::function<void(int connection)> serve);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    std::string url(const std::string& pathAndQuery) const;
    bool stopping() const { return stopping_.load(); }

private:
    void run();

    std::function<void(int)> serve_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Binds `descriptor` to 127.0.0.1 on a port the OS chooses; returns the port,
// or -1.
int bindLoopback(int descriptor);

// Reads until the end of the request head, the peer's end, or a second of
// silence; what was read past the head stays in the result.
std::string readRequestHead(int connection);

// Reads the body after the head in `received` until it holds all that the
// head's Content-Length announces (none without one), the peer's end, or a
// second of silence.
void readBody(int connection, std::string& received);

// Sends all of `data` unless the peer goes away.
void sendAll(int connection, const std::string& data);

}  // namespace Velgar::Testing::detail
