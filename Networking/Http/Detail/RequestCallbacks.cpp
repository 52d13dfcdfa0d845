#include <Networking/Http/Detail/RequestCallbacks.h>

#include <cstdint>
#include <utility>

#include <Platform/Time/SteadyClock.h>

namespace Velgar::Networking {

std::function<bool()> cancelPredicateOf(const Options& options) {
    if (options.isCancelled) {
        return options.isCancelled;
    }
    return [] { return false; };
}

Transport::WriteCallback makeWriteCallback(const Options& options, std::function<bool()> cancel) {
    return [&options, cancel = std::move(cancel)](std::string chunk) {
        if (cancel()) {
            return false;
        }
        options.writeCallback(std::move(chunk));
        return true;
    };
}

Transport::ProgressCallback makeProgressCallback(const Options& options,
                                                 std::function<bool()> cancel) {
    return [&options, cancel = std::move(cancel), lastDownloaded = std::int64_t{0},
            lastReportTime = std::int64_t{0}](std::int64_t downloadTotal, std::int64_t downloaded,
                                               std::int64_t, std::int64_t) mutable {
        if (options.progressCallback && downloaded != lastDownloaded && downloadTotal >= 1024) {
            // Recorded before the time test: a figure that is too early is
            // not offered again.
            lastDownloaded = downloaded;
            const std::int64_t now = Time::SteadyClock().now();
            if (now > lastReportTime + options.progressInterval.count()) {
                lastReportTime = now;
                options.progressCallback(downloaded, downloadTotal);
            }
        }
        return !cancel();
    };
}

}  // namespace Velgar::Networking
