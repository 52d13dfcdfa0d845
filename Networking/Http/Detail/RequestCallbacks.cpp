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

void UploadThrottle::offer(const Options& options, std::int64_t total, std::int64_t sent,
                           bool last) {
    if (!options.uploadProgressCallback || sent == lastReported_) {
        return;
    }
    const std::int64_t now = Time::SteadyClock().now();
    if (last || now > lastReportTime_ + options.progressInterval.count()) {
        lastReported_ = sent;
        lastReportTime_ = now;
        options.uploadProgressCallback(sent, total > 0 ? total : -1);
    }
}

bool rewindStreamedBody(const Options& options, std::string& why) {
    if (!options.rewindCallback) {
        why = "the streamed request body cannot be sent again: Options has no rewindCallback";
        return false;
    }
    if (!options.rewindCallback()) {
        why = "the streamed request body cannot be sent again: Options::rewindCallback failed";
        return false;
    }
    return true;
}

}  // namespace Velgar::Networking::detail
