#include <Networking/Transport/MultiHandlePool.h>

#include <algorithm>
#include <climits>
#include <cstddef>

namespace Velgar::Networking::detail {
namespace {

// Removes the easy handle however the transfer ends.
class Attachment {
public:
    Attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {}
    ~Attachment() {
        if (added_) {
            curl_multi_remove_handle(multi_, easy_);
        }
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    bool add() {
        added_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
        return added_;
    }

private:
    CURLM* multi_;
    CURL* easy_;
    bool added_ = false;
};

CURLcode fromMultiCode(CURLMcode code) {
    return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
}

// Stands for the calling thread: each thread has its own.
const void* thisThread() {
    thread_local const char marker = 0;
    return &marker;
}

// How many of the most recently returned handles a lease looks through for
// one its own thread gave back.
constexpr std::size_t affinityScan = 16;

}  // namespace

MultiHandlePool::MultiHandlePool(std::size_t maxConnections, std::size_t maxIdleHandles,
                                 bool keepEasyHandles)
    : maxConnections_(maxConnections),
      maxIdleHandles_(maxIdleHandles),
      keepEasyHandles_(keepEasyHandles) {}

MultiHandlePool::~MultiHandlePool() {
    for (const Slot& slot : idle_) {
        curl_easy_cleanup(slot.easy);
        curl_multi_cleanup(slot.multi);
    }
}

MultiHandlePool::Slot MultiHandlePool::take() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            // The one this thread gave back, when it is among the last few:
            // another thread's would move its whole state between cores.
            const void* const self = thisThread();
            std::size_t chosen = idle_.size() - 1;
            const std::size_t scanned = std::min(idle_.size(), affinityScan);
            for (std::size_t i = 0; i < scanned; ++i) {
                if (idle_[idle_.size() - 1 - i].lastThread == self) {
                    chosen = idle_.size() - 1 - i;
                    break;
                }
            }
            const Slot slot = idle_[chosen];
            idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(chosen));
            return slot;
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
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, keep);
    }
    return {multi, nullptr, 0, nullptr};
}

void MultiHandlePool::give(Slot slot) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (idle_.size() < maxIdleHandles_) {
            idle_.push_back(slot);
            return;
        }
    }
    curl_easy_cleanup(slot.easy);
    curl_multi_cleanup(slot.multi);
}

MultiHandlePool::Lease MultiHandlePool::lease() {
    const Slot slot = take();
    return Lease(*this, slot.multi, slot.easy, slot.notes);
}

CURLcode MultiHandlePool::perform(CURL* easy) { return lease().perform(easy); }

MultiHandlePool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_),
      multi_(other.multi_),
      easy_(other.easy_),
      notes_(other.notes_),
      discard_(other.discard_) {
    other.multi_ = nullptr;
    other.easy_ = nullptr;
}

MultiHandlePool::Lease::~Lease() {
    if (multi_ == nullptr) {
        curl_easy_cleanup(easy_);
        return;
    }
    if (discard_) {
        curl_easy_cleanup(easy_);
        curl_multi_cleanup(multi_);
    } else {
        pool_->give({multi_, easy_, easy_ != nullptr ? notes_ : 0, thisThread()});
    }
}

CURL* MultiHandlePool::Lease::takeEasy() {
    CURL* easy = easy_;
    easy_ = nullptr;
    if (easy == nullptr) {
        notes_ = 0;  // nothing was noted of a handle that is not there
    }
    return easy;
}

void MultiHandlePool::Lease::giveBack(CURL* easy, unsigned notes) {
    if (pool_->keepEasyHandles_ && easy_ == nullptr) {
        easy_ = easy;
        notes_ = notes;
    } else {
        curl_easy_cleanup(easy);
    }
}

CURLcode MultiHandlePool::Lease::perform(CURL* easy) {
    if (multi_ == nullptr) {
        return CURLE_OUT_OF_MEMORY;
    }
    Attachment attachment(multi_, easy);
    if (!attachment.add()) {
        return CURLE_FAILED_INIT;
    }
    int running = 1;
    CURLMcode code = CURLM_OK;
    while (true) {
        code = curl_multi_perform(multi_, &running);
        if (code != CURLM_OK || running == 0) {
            break;
        }
        // libcurl shortens the wait to its own next time-out.
        code = curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        if (code != CURLM_OK) {
            break;
        }
    }
    if (code != CURLM_OK) {
        return fromMultiCode(code);
    }
    CURLcode result = CURLE_OK;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            result = message->data.result;
        }
    }
    return result;
}

}  // namespace Velgar::Networking::detail
