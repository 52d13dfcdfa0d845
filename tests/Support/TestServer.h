// TestServer: an HTTP or HTTPS server on 127.0.0.1, run in-process on a port
// the OS chooses, for tests and the demo program.
//
// The constructor binds and starts serving on threads of its own; the
// destructor (or stop()) ends every wait of a slow endpoint at once, so a test
// never waits for a delay it has already given up on.
//
//   Velgar::Testing::TestServer server;                 // plain HTTP
//   std::string url = server.url("/echo?a=1");          // "http://127.0.0.1:<port>/echo?a=1"
//   Velgar::Testing::TestServer tls(Velgar::Testing::TestServer::Tls::On);
//
// With Tls::On the server presents a self-signed certificate for 127.0.0.1
// made when the server starts (no key is ever written to disk), which no
// client trusts unless told to.
//
// Endpoints (GET and HEAD; POST too where marked; <n> is a decimal number;
// query values N, V, U are percent-decoded by the server):
// Endpoints marked (ANY) take PUT, PATCH, DELETE and OPTIONS too.
//   /echo[/...]          (POST, ANY) 200, text/plain: an EchoReport (EchoReport.h) of
//                               method, raw target, headers (by name, ASCII
//                               case ignored; a repeated name in arrival
//                               order), body, and the parts of a
//                               multipart/form-data body in their order.
//                               The HTTP parser drops headers with an empty
//                               value and decodes "%XX" in header values; see
//                               RawServer for the exact bytes of a request head.
//   /status/<n>          (POST) answers status n, with its standard reason
//                               phrase, and body "status <n>".
//   /response-headers?N=V&...   200 "ok" with one header line N: V per pair, a
//                               repeated name repeated in the order given.
//   /repeated-headers           200 "ok" with "Link: </a>; rel=next", "Link: </b>;
//                               rel=prev", "WWW-Authenticate: Basic realm="x"",
//                               "WWW-Authenticate: Bearer" and "X-Single: one".
//   /redirect/<n>        (POST) 302 to the relative "/redirect/<n-1>"; at 0 the
//                               echo report of the final hop.
//   /absolute-redirect/<n>      the same with absolute "http(s)://127.0.0.1:<port>/..."
//   /redirect-to?url=U[&status=S]  (POST; PUT, PATCH, DELETE) S (default 302)
//                               with Location U.
//   /redirect-loop              302 to itself, forever.
//   /cookies/set?N=V&... (POST) 200 "ok" with "Set-Cookie: N=V; Path=/" per pair.
//   /cookies/redirect?N=V&...   the same cookies on a 302 to /echo.
//   /delay/<ms>                 waits ms before the first byte, then "delayed".
//   /trickle?count=C&size=S&interval=I
//                               chunked body of C pieces of S bytes "x", one
//                               every I ms (defaults 10, 1, 100).
//   /bytes/<n>                  n bytes with Content-Length, application/octet-stream,
//                               byte i is 'a' + i % 26 (see patternBytes).
//   /stream-bytes/<n>           the same bytes chunked, so no length is announced.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace Velgar::Testing {

// The body of /bytes/<n> and /stream-bytes/<n>.
std::string patternBytes(std::size_t count);

class TestServer {
public:
    enum class Tls { Off, On };

    // Port 0 lets the OS choose. Throws std::runtime_error if it cannot listen.
    explicit TestServer(Tls tls = Tls::Off, int port = 0);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" or "https://..." followed by `pathAndQuery`.
    std::string url(const std::string& pathAndQuery = "") const;
    // Number of requests whose handler has run.
    std::size_t requestCount() const;
    // The most /delay/<ms> requests that were waiting at once: how many
    // requests a client had under way together.
    std::size_t mostConcurrentDelays() const;
    // Blocks until stop() is called from elsewhere (for a program that
    // serves until it is told to end).
    void waitUntilStopped();
    // Idempotent; the destructor calls it.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Testing
