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
// A pool that keeps easy handles lends each multi handle with the easy
// handle its last request left, so that a request need not build one; what
// a kept handle may carry over is the borrower's business, and the borrower
// may keep a few bits of notes with it (which options it left set, say).
// A lease takes the idle handle its own thread gave back last when that is
// among the most recent, so that a thread's handles stay in its core's cache.
//
//   detail::MultiHandlePool pool(16, 16, true);
//   detail::MultiHandlePool::Lease lease = pool.lease();   // on any thread
//   CURL* easy = lease.takeEasy();                         // null: make one
//   unsigned notes = lease.easyNotes();                    // 0 for none
//   CURLcode result = lease.perform(easy);                 // each hop
//   lease.giveBack(easy, notes);                           // or clean it up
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

        // The easy handle kept with this multi handle, or null.
        CURL* takeEasy();
        // The notes given back with the handle takeEasy() returned.
        unsigned easyNotes() const { return notes_; }
        // Keeps `easy` and `notes` with the multi handle for its next
        // request, when the pool keeps easy handles; cleans it up otherwise.
        void giveBack(CURL* easy, unsigned notes);
        bool keepsEasyHandles() const { return pool_->keepEasyHandles_; }

    private:
        friend class MultiHandlePool;
        Lease(MultiHandlePool& pool, CURLM* multi, CURL* easy, unsigned notes)
            : pool_(&pool), multi_(multi), easy_(easy), notes_(notes) {}

        MultiHandlePool* pool_;
        CURLM* multi_;
        CURL* easy_;
        unsigned notes_;
        bool discard_ = false;
    };

    // Each multi handle keeps at most `maxConnections` idle connections (0:
    // one, for the hops of a request; the easy handles close it otherwise);
    // at most `maxIdleHandles` idle handles are kept, each with an easy
    // handle when `keepEasyHandles`.
    MultiHandlePool(std::size_t maxConnections, std::size_t maxIdleHandles,
                    bool keepEasyHandles = false);
    ~MultiHandlePool();
    MultiHandlePool(const MultiHandlePool&) = delete;
    MultiHandlePool& operator=(const MultiHandlePool&) = delete;

    Lease lease();

    // One transfer on a lease of its own.
    CURLcode perform(CURL* easy);

private:
    struct Slot {
        CURLM* multi;
        CURL* easy;  // may be null
        unsigned notes;
        // The thread that gave it back last (a marker's address, compared
        // only): its handles and connection are still in that core's cache.
        const void* lastThread;
    };
    Slot take();
    void give(Slot slot);

    const std::size_t maxConnections_;
    const std::size_t maxIdleHandles_;
    const bool keepEasyHandles_;
    std::mutex mutex_;
    std::vector<Slot> idle_;
};

}  // namespace Velgar::Networking::detail
