// NginxServer: nginx on 127.0.0.1 over TLS with HTTP/2 offered (ALPN "h2"
// and "http/1.1"), started from a temporary configuration on a free port and
// stopped with the object. It presents a self-signed certificate for
// 127.0.0.1, written as PEM to certificateFile(), and serves /hello.txt
// ("hello\n").
//
//   if (!Velgar::Testing::NginxServer::available()) GTEST_SKIP() << "no nginx";
//   Velgar::Testing::NginxServer nginx;
//   std::string url = nginx.url("/hello.txt");   // "https://127.0.0.1:<port>/hello.txt"
#pragma once

#include <memory>
#include <string>

namespace Velgar::Testing {

class NginxServer {
public:
    // Whether an nginx binary is installed (on PATH or in /usr/sbin).
    static bool available();

    // Throws std::runtime_error when nginx does not start.
    NginxServer();
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int port() const;
    std::string url(const std::string& pathAndQuery = "") const;
    std::string certificateFile() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Testing
