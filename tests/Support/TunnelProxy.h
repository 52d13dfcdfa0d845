// TunnelProxy: a forward proxy on 127.0.0.1 for tests that only tunnels: it
// answers "CONNECT host:port" with 200 and then relays bytes both ways, so a
// test sees what the proxy itself was told and what reached the origin
// through the tunnel. Anything but CONNECT is answered 405. One connection at
// a time.
//
//   Velgar::Testing::TunnelProxy proxy;
//   options.proxy = proxy.address();          // "http://127.0.0.1:<port>"
//   ... an https request ...
//   proxy.connectHeads();                     // {"CONNECT 127.0.0.1:443 HTTP/1.1\r\n..."}
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Velgar::Testing {

class TunnelProxy {
public:
    // Throws std::runtime_error if it cannot listen.
    TunnelProxy();
    ~TunnelProxy();
    TunnelProxy(const TunnelProxy&) = delete;
    TunnelProxy& operator=(const TunnelProxy&) = delete;

    // "http://127.0.0.1:<port>".
    std::string address() const;
    // The head of every request the proxy received, in order.
    std::vector<std::string> heads() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Testing
