// RawServer: a TCP listener on 127.0.0.1, on a port the OS chooses, that
// reads the head of each request (up to the empty line) byte for byte, and
//   - Mode::CloseWithoutAnswer: closes the connection without sending a single
//     byte, so an HTTP client sees an empty response;
//   - Mode::EchoRawHead: answers "HTTP/1.1 200 OK" with Content-Type
//     text/plain, "Connection: close" and the request head, exactly as it
//     arrived, as the body. HTTP servers hide some of that (empty header
//     values, the exact bytes of header values); this shows the wire.
// It also counts connections, which shows whether a client opened a socket.
//
//   Velgar::Testing::RawServer raw(Velgar::Testing::RawServer::Mode::EchoRawHead);
//   std::string url = raw.url("/path");        // "http://127.0.0.1:<port>/path"
//   EXPECT_EQ(raw.connectionCount(), 1u);
//
// closedLoopbackPort() gives a port on 127.0.0.1 on which nothing listens
// (bound by the OS, then released), for a refused connection.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace Velgar::Testing {

int closedLoopbackPort();

class RawServer {
public:
    enum class Mode { CloseWithoutAnswer, EchoRawHead };

    // Throws std::runtime_error if it cannot listen.
    explicit RawServer(Mode mode);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const;
    std::string url(const std::string& pathAndQuery = "") const;
    // Connections accepted so far; each is counted before it is closed.
    std::size_t connectionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Testing
