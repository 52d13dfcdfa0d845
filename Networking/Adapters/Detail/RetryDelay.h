// The wait before a retry of a retry policy adapter: exponential back-off, and
// the server's own Retry-After (RFC 9110 section 10.2.3). Internal to the
// library.
#pragma once

#include <chrono>
#include <optional>

#include <Networking/Adapters/Adapters.h>

namespace Velgar::Networking::detail {

// Before retry `retry` (1 for the first): initialDelay * multiplier^(retry-1),
// at most maxDelay, then scaled by `fraction` (in [0, 1)) when the policy
// jitters. Odd policies (negative delays, a NaN multiplier) give no wait
// rather than an undefined one.
std::chrono::milliseconds backoffDelay(const RetryPolicy& policy, int retry, double fraction);

// The Retry-After field of `headers` as a wait from `now`: delay-seconds or an
// HTTP date (a date past gives 0), at most `longest` (none when it is
// negative), whatever the size of the number or the year of the date. nullopt
// when the field is absent or unreadable.
std::optional<std::chrono::milliseconds> retryAfter(const HeaderMap& headers,
                                                    std::chrono::system_clock::time_point now,
                                                    std::chrono::milliseconds longest);

}  // namespace Velgar::Networking::detail
