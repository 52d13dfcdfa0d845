// ClientSettings: how one network client carries out all of its requests:
// connection reuse, connect time-out, HTTP version, TLS trust and identity,
// a cap on collected bodies, a wire trace for debugging tools, and limits on
// the requests under way on an event loop.
//
//   using namespace Velgar::Networking;
//   ClientSettings settings;
//   settings.reuseConnections = true;              // keep-alive across requests
//   settings.connectTimeout = std::chrono::seconds(5);
//   settings.tls.caFile = "/etc/myapp/internal-ca.pem";
//   settings.maxBodyBytes = 64 << 20;              // refuse bodies over 64 MiB
//   std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr, settings);
//
// A default-constructed ClientSettings means exactly what
// createHttpClient(type) without settings means. Settings are fixed when the
// client is made; every copy of the client in an adapter chain shares them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Velgar::Networking {

enum class HttpVersion : std::int32_t {
    // HTTP/2 when TLS negotiates it, HTTP/1.1 otherwise.
    Automatic = 0,
    Http1_1 = 1,
    // HTTP/2 over TLS and over plain connections (prior knowledge is not
    // assumed: plain connections ask to upgrade).
    Http2 = 2,
};

struct TlsSettings {
    // PEM bundle of trusted certificate authorities; empty: the system's store.
    std::string caFile;
    // Folder of hashed PEM certificates (c_rehash); empty: the system's store.
    std::string caPath;
    // PEM client certificate and its private key, for servers that ask for one.
    // On Windows (Schannel), which refuses PEM, the certificate is a PKCS#12
    // file holding the key too (clientKeyPassword opens it; clientKey is not
    // read), or a reference into a certificate store such as
    // "CurrentUser\MY\<thumbprint>". Schannel has no CA folder either:
    // a caPath fails every request there.
    std::string clientCertificate;
    std::string clientKey;
    std::string clientKeyPassword;
    // false accepts any certificate for any host name. For development servers
    // only: it lets anyone on the path read and change the traffic.
    bool verifyPeer = true;
};

// What one line of the wire trace is.
enum class TraceKind : std::int32_t {
    // The transport's own remarks: connecting, TLS, redirects.
    Info = 0,
    // A line of a request head, as sent.
    RequestHead = 1,
    // A line of a response head, as received.
    ResponseHead = 2,
};

struct ClientSettings {
    // Share connections, DNS answers and TLS sessions between the requests of
    // this client (all its threads and adapter copies); cookies are never
    // shared. Connections are never shared across hosts, ports, schemes or
    // proxies, nor with other clients. On a TransferLoop a client keeps its
    // connections, DNS answers and TLS sessions per loop, and its requests
    // to one host over HTTP/2 share one connection.
    bool reuseConnections = false;
    // Idle connections kept open when reusing; more are closed, oldest first.
    // On a TransferLoop libcurl's own bound holds instead: four for each
    // request under way on the loop.
    std::size_t maxIdleConnections = 16;
    // Limit on setting up a connection; 0: the transport's default.
    std::chrono::milliseconds connectTimeout{0};
    HttpVersion httpVersion = HttpVersion::Automatic;
    TlsSettings tls;
    // Largest body collected into Response::text, counted after decoding;
    // 0: no limit. A larger body ends the request with ErrorCode::InternalError.
    // Bodies streamed to Options::writeCallback are not limited.
    std::uint64_t maxBodyBytes = 0;
    // The User-Agent field of every request; empty: libcurl's own
    // ("curl/<version>"). A request's own User-Agent field wins.
    std::string userAgent;
    // Receives the wire trace line by line (without line ends): request and
    // response heads and the transport's remarks, never body bytes. Called on
    // the requesting thread. Credential values show as "[redacted]":
    // Authorization, Proxy-Authorization, and Cookie and Set-Cookie.
    std::function<void(TraceKind kind, const std::string& line)> trace;
    // Shows Cookie and Set-Cookie values in the trace (a cookie is often a
    // session's credential: leave it off for traces that leave the machine).
    bool traceCookies = false;
    // Limits on the requests this client runs at once on one TransferLoop
    // (IHttpClient::start); 0: no limit. A request past a limit waits, in
    // the order it was started, and starts when one of this client's
    // requests on that loop ends. A host is a scheme, host name and port;
    // the first URL of a request counts, not where it is redirected to.
    // A waiting request's time-out (Options::timeout) counts from when it
    // starts, as each attempt's does. Blocking calls are not counted.
    std::size_t maxTransfers = 0;
    std::size_t maxTransfersPerHost = 0;
};

}  // namespace Velgar::Networking
