/*
 * Runs transfers on libcurl multi handles and keeps the idle ones for reuse. perform() gets a
 * handle from take(), drives one easy handle on it until nothing is running, reads the outcome
 * from the message queue and passes the multi handle to give(). The mutex guards just the idle
 * list, so transfers run without the lock, each on a handle that is off the list meanwhile.
 */
#include <Networking/Http/Transport/MultiHandlePool.h>

#include <climits>

namespace Velgar::Networking::detail {
namespace {

// Removes the easy handle and hands the multi handle back however the
// transfer ends.
class Lease {
public:
    Lease(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {}
    ~Lease() {
        // A failed add leaves nothing to undo.
        if (added_) {
            curl_multi_remove_handle(multi_, easy_);
        }
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    bool add() {
        added_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
        return added_;
    }

private:
    CURLM* multi_;
    CURL* easy_;
    bool added_ = false;
};

// Translates a failure of the multi interface itself, as opposed to one of the transfer, into the
// CURLcode that callers expect.
CURLcode fromMultiCode(CURLMcode code) {
    return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
}

}  // namespace

MultiHandlePool::MultiHandlePool(std::size_t maxConnections, std::size_t maxIdleHandles)
    : maxConnections_(maxConnections), maxIdleHandles_(maxIdleHandles) {}

MultiHandlePool::~MultiHandlePool() {
    // Reaches idle handles only, so no perform() may still be running: it would give its handle to
    // a destroyed pool.
    for (CURLM* multi : idle_) {
        curl_multi_cleanup(multi);
    }
}

CURLM* MultiHandlePool::take() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            CURLM* multi = idle_.back();
            idle_.pop_back();
            return multi;
        }
    }
    CURLM* multi = curl_multi_init();
    if (multi != nullptr) {
        // 0 would mean libcurl's own default; with no connection to keep the
        // easy handles forbid reuse instead.
        const long keep = maxConnections_ == 0 ? 1L
                          : maxConnections_ > LONG_MAX
                              ? LONG_MAX
                              : static_cast<long>(maxConnections_);
        // The option takes a long, hence the clamping: 0 becomes 1, 16 stays 16, and a count above
        // LONG_MAX becomes LONG_MAX.
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, keep);
    }
    return multi;
}

void MultiHandlePool::give(CURLM* multi) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // With a limit of 16, a seventeenth idle handle is closed instead, after the lock is
        // released, so that closing connections does not hold up other threads.
        if (idle_.size() < maxIdleHandles_) {
            idle_.push_back(multi);
            return;
        }
    }
    curl_multi_cleanup(multi);
}

CURLcode MultiHandlePool::perform(CURL* easy) {
    CURLM* multi = take();
    if (multi == nullptr) {
        return CURLE_OUT_OF_MEMORY;
    }
    CURLcode result = CURLE_OK;
    {
        Lease lease(multi, easy);
        if (!lease.add()) {
            give(multi);
            return CURLE_FAILED_INIT;
        }
        int running = 1;
        CURLMcode code = CURLM_OK;
        // curl_multi_perform does what it can without waiting; the poll then sleeps until a socket
        // is ready or at most 1000 ms have passed.
        while (true) {
            code = curl_multi_perform(multi, &running);
            if (code != CURLM_OK || running == 0) {
                break;
            }
            // libcurl shortens the wait to its own next time-out.
            code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            if (code != CURLM_OK) {
                break;
            }
        }
        if (code != CURLM_OK) {
            result = fromMultiCode(code);
        } else {
            // CURLM_OK says nothing about the transfer itself: a time-out, for example, shows only
            // in the CURLMSG_DONE message. It must be read before the easy handle is removed,
            // which discards its messages.
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    result = message->data.result;
                }
            }
        }
    }
    give(multi);
    return result;
}

}  // namespace Velgar::Networking::detail
