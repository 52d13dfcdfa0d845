// ClientContext: what every transfer of one network client shares: its
// settings, and the state built once for them (TLS trust, the connection,
// DNS and TLS-session caches when connections are reused, the multi handles
// transfers run on). Internal to the library.
//
//   auto context = std::make_shared<detail::ClientContext>(settings);
//   CURL* handle = curl_easy_init();
//   std::string problem = context->apply(handle);   // "" when applied
//   CURLcode result = context->perform(handle);
//   auto lease = context->lease();              // or hop by hop:
//   result = lease.perform(handle);
//
// Thread-safe: any number of threads may apply and perform at once.
#pragma once

#include <memory>
#include <string>

#include <curl/curl.h>

#include <Networking/Http/ClientSettings.h>
#include <Networking/Http/Transport/MultiHandlePool.h>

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
