#include <Networking/Http/Detail/RequestCallbacks.h>

#include <Platform/Time/SteadyClock.h>

namespace Velgar::Networking::detail {

bool cancelled(const Options& options) { return options.isCancelled && options.isCancelled(); }

void ProgressThrottle::offer(const Options& options, std::int64_t downloadTotal,
                             std::int64_t downloaded) {
    if (!options.progressCallback || downloaded == lastDownloaded_ || downloadTotal < 1024) {
        return;
    }
    // Recorded before the time test: a figure that is too early is not
    // offered again.
    lastDownloaded_ = downloaded;
    const std::int64_t now = Time::SteadyClock().now();
    // The last figure of a transfer whose total is known is never skipped:
    // without it a caller never learns that the transfer completed.
    if (now > lastReportTime_ + options.progressInterval.count() || downloaded == downloadTotal) {
        lastReportTime_ = now;
        options.progressCallback(downloaded, downloadTotal);
    }
}

}  // namespace Velgar::Networking::detail
