// The caller's side of a transfer's callbacks: cancellation, throttled
// download and upload progress, and the rewinding of a streamed body.
// Internal to the library.
//
//   detail::ProgressThrottle throttle;          // one per request
//   throttle.offer(options, total, downloaded); // may call options.progressCallback
//   if (detail::cancelled(options)) { /* abort the transfer */ }
//   std::string why;
//   if (!detail::rewindStreamedBody(options, why)) { /* send it no more */ }
#pragma once

#include <cstdint>
#include <string>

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

class UploadThrottle {
public:
    // Reports `sent` of `total` (libcurl's 0 for unknown becomes -1) when
    // `options.uploadProgressCallback` is set, the figure is not the one
    // reported last, and more than `options.progressInterval` passed since
    // that report; with `last`, whatever the time.
    void offer(const Options& options, std::int64_t total, std::int64_t sent, bool last = false);

private:
    std::int64_t lastReported_ = 0;
    std::int64_t lastReportTime_ = 0;
};

// Puts the body `options.readCallback` streams back at its start, so that it
// can be sent again. False, with `why` saying so, when there is no
// rewindCallback or it failed.
bool rewindStreamedBody(const Options& options, std::string& why);

}  // namespace Velgar::Networking::detail
