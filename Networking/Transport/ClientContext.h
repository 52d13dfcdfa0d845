// ClientContext: what every transfer of one network client shares: its
// settings, and the state built once for them (TLS trust, the connection,
// DNS and TLS-session caches when connections are reused, the multi handles
// transfers run on, and an easy handle set up once that new ones copy).
// Internal to the library.
//
//   auto context = std::make_shared<detail::ClientContext>(settings);
//   std::string problem;
//   CURL* handle = context->newHandle(problem);   // problem "" when set up
//   CURLcode result = context->perform(handle);
//   auto lease = context->lease();              // or hop by hop:
//   result = lease.perform(handle);
//
// A new handle carries the transport's defaults: User-Agent "curl/<version>",
// every content coding libcurl can decode, TCP keep-alive, no signals, only http and https, and a proxy's answer to
// CONNECT kept out of the response; then the client's settings.
//
// Thread-safe: any number of threads may apply and perform at once.
#pragma once

#include <memory>
#include <string>

#include <curl/curl.h>

#include <Networking/Http/ClientSettings.h>
#include <Networking/Transport/MultiHandlePool.h>

namespace Velgar::Networking::detail {

class ClientContext {
public:
    explicit ClientContext(ClientSettings settings);
    ~ClientContext();
    ClientContext(const ClientContext&) = delete;
    ClientContext& operator=(const ClientContext&) = delete;

    const ClientSettings& settings() const;

    // Puts the client's settings on a fresh easy handle: TLS trust and
    // identity, connection sharing, connect time-out, HTTP version, trace.
    // Called after the handle's own defaults, which it may override (TLS
    // verification among them). "" on success; otherwise why a setting was
    // refused (the request must then not be performed).
    std::string apply(CURL* handle) const;

    // A new easy handle with the transport's defaults and the client's
    // settings (copied from a handle set up at the first call); null when
    // there is no memory. `problem` is "" when everything was set, otherwise
    // why something was refused (the request must then not be performed).
    CURL* newHandle(std::string& problem) const;

    // Runs the transfer on `handle` to its end on the calling thread, on a
    // kept multi handle (never one in use by another thread). May be called
    // again on the same handle, for the next hop of a redirect.
    CURLcode perform(CURL* handle) const;

    // A kept multi handle for the hops of one request, whose connection one
    // hop leaves for the next (see MultiHandlePool.h).
    MultiHandlePool::Lease lease() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Networking::detail
