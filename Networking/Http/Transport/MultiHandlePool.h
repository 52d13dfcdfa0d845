// MultiHandlePool: long-lived libcurl multi handles that transfers run on,
// one per request under way. Internal to the library.
//
// curl_easy_perform makes a private multi handle (with its own closure
// handle) for every fresh easy handle; a kept one saves that on each request
// and holds the request's connections: the idle ones of a client that reuses
// connections, and, between the redirect hops of one request, the one the
// next hop may use. A multi handle serves one request at a time, so no
// connection is ever used by two threads at once.
//
//   detail::MultiHandlePool pool(16, 16);
//   detail::MultiHandlePool::Lease lease = pool.lease();   // on any thread
//   CURLcode result = lease.perform(easy);                 // each hop
//
// Thread-safe; destroying the pool closes every connection it keeps.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include <curl/curl.h>

namespace Velgar::Networking::detail {

class MultiHandlePool {
public:
    // One multi handle, held by one request until the lease ends.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

        // Runs the transfer on `easy` to its end on the calling thread, as
        // curl_easy_perform does; may be called again for the next hop.
        CURLcode perform(CURL* easy);
        // The handle is closed, with every connection it holds, instead of
        // going back to the pool.
        void discard() { discard_ = true; }

    private:
        friend class MultiHandlePool;
        Lease(MultiHandlePool& pool, CURLM* multi) : pool_(&pool), multi_(multi) {}

        MultiHandlePool* pool_;
        CURLM* multi_;
        bool discard_ = false;
    };

    // Each multi handle keeps at most `maxConnections` idle connections (0:
    // one, for the hops of a request; the easy handles close it otherwise);
    // at most `maxIdleHandles` idle handles are kept.
    MultiHandlePool(std::size_t maxConnections, std::size_t maxIdleHandles);
    ~MultiHandlePool();
    MultiHandlePool(const MultiHandlePool&) = delete;
    MultiHandlePool& operator=(const MultiHandlePool&) = delete;

    Lease lease();

    // One transfer on a lease of its own.
    CURLcode perform(CURL* easy);

private:
    CURLM* take();
    void give(CURLM* multi);

    const std::size_t maxConnections_;
    const std::size_t maxIdleHandles_;
    std::mutex mutex_;
    std::vector<CURLM*> idle_;
};

}  // namespace Velgar::Networking::detail
