// ScriptedServer: a TCP listener on 127.0.0.1, on a port the OS chooses, that
// answers each request with the next answer of its script (the last one
// repeats), one connection at a time, each closed after its answer. For
// retries: a run of 503s before a 200, a Retry-After, a body that stalls
// part-way, an entity that serves the rest of itself on a range request.
//
//   using Velgar::Testing::ScriptedServer;
//   ScriptedServer::Answer busy{503, {{"Retry-After", "1"}}, "busy"};
//   ScriptedServer::Answer ready{200, {}, "ready"};
//   ScriptedServer server({busy, busy, ready});
//   ... a request to server.url("/any") ...
//   EXPECT_EQ(server.requests().size(), 3u);
//
// An answer with `ranges` set serves `body` as an entity: a request with
// "Range: bytes=N-" and no If-Range, or one that equals the answer's ETag
// (or, without one, its Last-Modified), gets a 206 with bytes N to the end
// and a Content-Range; any other gets the whole body with 200. Without
// `ranges` Range is ignored. An answer with `raw` sends those bytes as they
// stand, whatever the request, and closes: for a server that lies.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Velgar::Testing {

class ScriptedServer {
public:
    struct Answer {
        int status = 200;
        // Sent as given, after Content-Length (which the server adds).
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // Send only this many bytes of the (possibly partial) body, then
        // hold the connection open, sending nothing, until the client closes
        // it. npos: send everything.
        std::size_t stallAfter = std::string::npos;
        bool ranges = false;
        // Sent instead of everything above when not empty.
        std::string raw = std::string();
    };

    // Throws std::runtime_error if it cannot listen, or for an empty script.
    explicit ScriptedServer(std::vector<Answer> script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const;
    std::string url(const std::string& pathAndQuery = "") const;
    // The head of each request served so far (up to the empty line, raw),
    // followed by its body when it announced a Content-Length.
    std::vector<std::string> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The value of header `name` (ASCII case ignored) in a raw request head, or
// "" when absent.
std::string headerOf(const std::string& head, const std::string& name);

}  // namespace Velgar::Testing
