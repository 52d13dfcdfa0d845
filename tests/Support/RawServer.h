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
// Given a Responder instead of a mode, it records every request, head and
// body (by Content-Length) byte for byte, and answers each connection's one
// request with whatever the responder returns for it (the n-th request gets
// index n, from 0); the connection is closed after the answer (or reset, with
// Ending::Reset).
//
//   Velgar::Testing::RawServer recording([](const std::string&, std::size_t index) {
//       return index == 0 ? "HTTP/1.1 303 See Other\r\nLocation: /next\r\n"
//                           "Content-Length: 0\r\n\r\n"
//                         : "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
//   });
//   recording.requests().at(1);   // "GET /next HTTP/1.1\r\n..."
//
//   Velgar::Testing::RawServer raw(Velgar::Testing::RawServer::Mode::EchoRawHead);
//   std::string url = raw.url("/path");        // "http://127.0.0.1:<port>/path"
//   EXPECT_EQ(raw.connectionCount(), 1u);
//
// closedLoopbackPort() gives a port on 127.0.0.1 on which nothing listens
// (bound by the OS, then released), for a refused connection.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Velgar::Testing {

int closedLoopbackPort();

class RawServer {
public:
    enum class Mode { CloseWithoutAnswer, EchoRawHead };

    using Responder = std::function<std::string(const std::string& request, std::size_t index)>;
    // How a connection ends after the responder's answer: closed, or reset
    // (a server that breaks off part-way).
    enum class Ending { Close, Reset };

    // Throws std::runtime_error if it cannot listen.
    explicit RawServer(Mode mode);
    explicit RawServer(Responder responder, Ending ending = Ending::Close);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const;
    std::string url(const std::string& pathAndQuery = "") const;
    // Connections accepted so far; each is counted before it is closed.
    std::size_t connectionCount() const;
    // Every request received so far, in arrival order (recording only).
    std::vector<std::string> requests() const;

private:
    RawServer(Mode mode, Responder responder);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Testing
