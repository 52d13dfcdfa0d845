// ProxyServer: a forward HTTP proxy on 127.0.0.1 for tests, on a port the OS
// chooses, that answers every request itself instead of passing it on.
//
// Whatever arrives (normally the absolute form "GET http://host/path HTTP/1.1")
// is answered 200 with an EchoReport (EchoReport.h) whose `viaProxy` is true
// and whose `target` is the request target as received, so a test sees that a
// request was routed through the proxy and what the proxy was asked for.
//
//   Velgar::Testing::ProxyServer proxy;
//   options.proxy = proxy.address();   // "http://127.0.0.1:<port>"
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace Velgar::Testing {

class ProxyServer {
public:
    // Throws std::runtime_error if it cannot listen.
    ProxyServer();
    ~ProxyServer();
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>".
    std::string address() const;
    std::size_t requestCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Testing
