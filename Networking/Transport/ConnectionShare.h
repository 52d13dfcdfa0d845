// ConnectionShare: a libcurl share of DNS answers and TLS sessions between
// the transfers of one client, on any number of threads. Internal to the
// library.
//
// Cookies are never shared (each request starts from its own cookies), and
// nor are connections: libcurl does not support one connection cache used by
// concurrent threads, so connections are kept by the multi handles that the
// transfers run on (see MultiHandlePool.h). The one exception is a share
// used by one thread alone, a client's on one TransferLoop (whose multi
// handle serves other clients too), which holds that client's connections.
//
//   detail::ConnectionShare share;
//   curl_easy_setopt(handle, CURLOPT_SHARE, share.handle());
//
// The share must outlive every easy handle that uses it.
#pragma once

#include <array>
#include <mutex>

#include <curl/curl.h>

namespace Velgar::Networking::detail {

class ConnectionShare {
public:
    // Throws std::bad_alloc when libcurl cannot make the share.
    // `connections`: it keeps connections too; for one thread's use only.
    explicit ConnectionShare(bool connections = false);
    ~ConnectionShare();
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;

    CURLSH* handle() const { return share_; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);

    CURLSH* share_ = nullptr;
    // One lock per kind of data, as libcurl asks.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

}  // namespace Velgar::Networking::detail
