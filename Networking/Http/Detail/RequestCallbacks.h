// The two callbacks through which a transfer streams the body to the caller,
// reports throttled download progress, and polls for cancellation. Internal
// to the library.
#pragma once

#include <functional>

#include <Networking/Http/Request.h>
#include <Networking/Http/Transport/Session.h>

namespace Velgar::Networking {

// A copy of `options.isCancelled`, or a predicate that never cancels.
std::function<bool()> cancelPredicateOf(const Options& options);

// Drops the chunk and aborts once `cancel` says so; otherwise hands the chunk
// to `options.writeCallback`. Holds `options` by reference.
Transport::WriteCallback makeWriteCallback(const Options& options, std::function<bool()> cancel);

// Reports a downloaded figure when `options.progressCallback` is set, the
// figure changed, the total is at least 1024, and more than
// `options.progressInterval` passed since the last report; aborts once
// `cancel` says so. Holds `options` by reference; every callback made starts
// from a last figure and a last report time of 0.
Transport::ProgressCallback makeProgressCallback(const Options& options,
                                                 std::function<bool()> cancel);

}  // namespace Velgar::Networking
