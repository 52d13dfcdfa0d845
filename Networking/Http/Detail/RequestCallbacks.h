// The caller's side of a transfer's callbacks: cancellation and throttled
// download progress. Internal to the library.
//
//   detail::ProgressThrottle throttle;          // one per request
//   throttle.offer(options, total, downloaded); // may call options.progressCallback
//   if (detail::cancelled(options)) { /* abort the transfer */ }
#pragma once

#include <cstdint>

#include <Networking/Http/Request.h>

namespace Velgar::Networking::detail {

// Whether `options.isCancelled` is set and says so.
bool cancelled(const Options& options);

class ProgressThrottle {
public:
    // Reports `downloaded` of `downloadTotal` when `options.progressCallback`
    // is set, the figure changed, the total is at least 1024, and more than
    // `options.progressInterval` passed since the last report (the first
    // needs a clock reading past the interval alone), or the figure is the
    // total (the last report of the transfer, whatever the interval).
    void offer(const Options& options, std::int64_t downloadTotal, std::int64_t downloaded);

private:
    std::int64_t lastDownloaded_ = 0;
    std::int64_t lastReportTime_ = 0;
};

}  // namespace Velgar::Networking::detail
