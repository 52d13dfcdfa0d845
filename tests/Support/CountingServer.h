// CountingServer: an HTTP or HTTPS server on 127.0.0.1, on a port the OS
// chooses, that counts the distinct client ports its requests came from, so a
// test sees how many connections a client opened. Keeps connections alive for
// up to 1000 requests.
//
//   Velgar::Testing::CountingServer server(Velgar::Testing::CountingServer::Tls::On);
//   settings.tls.caFile = server.certificateFile();   // trust its certificate
//   ... 20 requests to server.url("/bytes/1024") ...
//   EXPECT_EQ(server.distinctClientPorts(), 1u);
//
// With Tls::On or Tls::RequireClientCertificate the server presents a
// self-signed certificate for 127.0.0.1, written as PEM to certificateFile().
// With Tls::RequireClientCertificate it refuses any handshake without the
// client certificate in clientCertificateFile(), whose key is in
// clientKeyFile() (plain) and encryptedClientKeyFile() (password
// clientKeyPassword()); otherKeyFile() holds a key that does not match it.
// Every file lives in a temporary folder removed with the server.
//
// Endpoints (GET):
//   /bytes/<n>    n bytes "x" with Content-Length.
//   /hops/<n>     n redirects (302) on the same server, /hops/<n-1> down to
//                 /hops/0, which answers "arrived".
//   /to-localhost/<path>  302 to localhostUrl("/<path>").
//   /headers      200, text/plain: the request's header lines "Name: value",
//                 one per line, in the server's order.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace Velgar::Testing {

class CountingServer {
public:
    enum class Tls { Off, On, RequireClientCertificate };

    // Throws std::runtime_error if it cannot listen.
    explicit CountingServer(Tls tls = Tls::Off);
    ~CountingServer();
    CountingServer(const CountingServer&) = delete;
    CountingServer& operator=(const CountingServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" or "https://..." followed by `pathAndQuery`.
    std::string url(const std::string& pathAndQuery = "") const;
    // The same with host name "localhost", which the certificate does not name.
    std::string localhostUrl(const std::string& pathAndQuery = "") const;
    std::size_t requestCount() const;
    std::size_t distinctClientPorts() const;

    // Empty with Tls::Off.
    std::string certificateFile() const;
    // Empty unless Tls::RequireClientCertificate.
    std::string clientCertificateFile() const;
    std::string clientKeyFile() const;
    std::string encryptedClientKeyFile() const;
    std::string clientKeyPassword() const;
    std::string otherKeyFile() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Testing
