/*
 * Reads the standard monotonic clock, cut down to whole milliseconds: 1.9 ms reads as 1.
 */
#include <Platform/Time/SteadyClock.h>

#include <chrono>

namespace Velgar::Time {

std::int64_t SteadyClock::now() const {
    const auto sinceOrigin = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceOrigin).count();
}

}  // namespace Velgar::Time
