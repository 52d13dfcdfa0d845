// MultiHandlePool: long-lived libcurl multi handles that transfers run on,
// one per transfer under way. Internal to the library.
//
// curl_easy_perform makes a private multi handle (with its own closure
// handle) for every fresh easy handle; a kept one saves that on each request
// and, when the client reuses connections, holds its idle connections. A
// multi handle serves one transfer at a time, so no connection is ever used
// by two threads at once.
//
//   detail::MultiHandlePool pool(16);
//   CURLcode result = pool.perform(easy);   // on any thread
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
    // Each multi handle keeps at most `maxConnections` idle connections (0:
    // none is kept at all); at most `maxIdleHandles` idle handles are kept.
    MultiHandlePool(std::size_t maxConnections, std::size_t maxIdleHandles);
    ~MultiHandlePool();
    MultiHandlePool(const MultiHandlePool&) = delete;
    MultiHandlePool& operator=(const MultiHandlePool&) = delete;

    // Runs the transfer on `easy` to its end on the calling thread, as
    // curl_easy_perform does.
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
