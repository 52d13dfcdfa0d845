/*
 * Wraps one libcurl share handle, through which easy handles on several threads use common DNS,
 * TLS-session and, if asked, connection caches.
 */
#include <Networking/Transport/ConnectionShare.h>

#include <new>

namespace Velgar::Networking::detail {

ConnectionShare::ConnectionShare(bool connections) : share_(curl_share_init()) {
    if (share_ == nullptr) {
        throw std::bad_alloc();
    }
    // Both callbacks get this pointer back, so the object must keep its address while the share
    // lives.
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ConnectionShare::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ConnectionShare::unlock);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (connections) {
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
}

// Cleanup itself calls the lock callbacks; the mutexes, being members, outlive this body.
ConnectionShare::~ConnectionShare() { curl_share_cleanup(share_); }

void ConnectionShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    auto* share = static_cast<ConnectionShare*>(self);
    // One lock per kind of data; the access kind is ignored, so readers exclude each other too.
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) {
        share->locks_[data].lock();
    }
}

void ConnectionShare::unlock(CURL*, curl_lock_data data, void* self) {
    auto* share = static_cast<ConnectionShare*>(self);
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) {
        share->locks_[data].unlock();
    }
}

}  // namespace Velgar::Networking::detail
