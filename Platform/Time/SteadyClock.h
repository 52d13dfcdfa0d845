// SteadyClock: the monotonic clock that request progress is throttled by.
//
//   std::int64_t before = Velgar::Time::SteadyClock().now();
//   ...
//   std::int64_t elapsedMs = Velgar::Time::SteadyClock().now() - before;
//
// Readings are milliseconds from an origin fixed for the whole process (the
// system's monotonic clock's own), so readings from different clock objects
// compare. Internal to the library.
#pragma once

#include <cstdint>

namespace Velgar::Time {

class SteadyClock {
public:
    SteadyClock() = default;

    // Milliseconds since the monotonic clock's origin; never decreases.
    std::int64_t now() const;
};

}  // namespace Velgar::Time
