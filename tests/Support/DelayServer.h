// DelayServer: an HTTP/1.1 server on 127.0.0.1, on a port the OS chooses,
// that answers each GET after a delay and counts how many requests it held at
// once. One thread and epoll serve thousands of connections at a time, which
// a thread per connection would not: the loop's tests and benchmarks keep
// that many transfers waiting. Linux only.
//
//   Velgar::Testing::DelayServer server;
//   ... four requests to server.url("/wait/300/1024") at once ...
//   EXPECT_EQ(server.peakWaiting(), 4u);
//
// Endpoint (GET; connections kept alive):
//   /wait/<ms>/<n>   after ms milliseconds, 200 with n bytes "x" and
//                    Content-Length.
// Anything else: 404 "not found", at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace Velgar::Testing {

class DelayServer {
public:
    // Throws std::runtime_error if it cannot listen. `backlog`: connections
    // the kernel queues before they are accepted.
    explicit DelayServer(int backlog = 4096);
    ~DelayServer();
    DelayServer(const DelayServer&) = delete;
    DelayServer& operator=(const DelayServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    std::string url(const std::string& pathAndQuery) const;
    // Requests answered so far.
    std::size_t requestCount() const;
    // Connections accepted so far.
    std::size_t connectionCount() const;
    // The most requests waiting for their answer at one time.
    std::size_t peakWaiting() const;
    // Starts counting the peak, the requests and the connections from zero.
    void resetCounts();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Testing
