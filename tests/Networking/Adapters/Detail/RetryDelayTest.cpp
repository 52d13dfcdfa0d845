#include <Networking/Adapters/Detail/RetryDelay.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

namespace Velgar::Networking::detail {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

RetryPolicy policyOf(long long initial, long long max, double multiplier, bool jitter) {
    RetryPolicy policy;
    policy.initialDelay = milliseconds(initial);
    policy.maxDelay = milliseconds(max);
    policy.multiplier = multiplier;
    policy.jitter = jitter;
    return policy;
}

TEST(RetryDelayTest, BackOffGrowsByTheMultiplierUpToTheCapAndJittersBelowIt) {
    struct Case {
        const char* name;
        RetryPolicy policy;
        // Counted from 1, and retry 1 waits the initial delay itself. With 100 and multiplier 2,
        // retry 4 gives 100 * 2 * 2 * 2 = 800, and retry 5 would give 1600 but is capped at 1000.
        int retry;
        // Has no effect without jitter, hence the 0.9 in those rows. With jitter it scales the
        // delay after the cap: retry 10 at 0.25 gives 250, a quarter of 1000.
        double fraction;
        long long expected;
    };
    // Converting NaN, infinity or an oversized double to an integer is undefined in C++, so such
    // delays must be settled before milliseconds are made from them: NaN becomes 0, infinity the
    // cap.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"first retry", policyOf(100, 1000, 2, false), 1, 0.9, 100},
        {"second", policyOf(100, 1000, 2, false), 2, 0.9, 200},
        {"fourth", policyOf(100, 1000, 2, false), 4, 0.9, 800},
        {"capped", policyOf(100, 1000, 2, false), 5, 0.9, 1000},
        {"far past the cap", policyOf(100, 1000, 2, false), 400, 0.9, 1000},
        {"full jitter scales the whole delay", policyOf(100, 1000, 2, true), 3, 0.5, 200},
        {"jitter of the cap", policyOf(100, 1000, 2, true), 10, 0.25, 250},
        {"jitter may give no wait", policyOf(100, 1000, 2, true), 2, 0.0, 0},
        {"multiplier 1 keeps the delay", policyOf(300, 1000, 1, false), 6, 0.9, 300},
        {"no initial delay", policyOf(0, 1000, 2, false), 3, 0.9, 0},
        {"negative initial delay", policyOf(-50, 1000, 2, false), 1, 0.9, 0},
        {"negative cap", policyOf(100, -1, 2, false), 1, 0.9, 0},
        {"NaN multiplier", policyOf(100, 1000, nan, false), 2, 0.9, 0},
        {"infinite multiplier", policyOf(100, 1000, infinity, false), 2, 0.9, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(backoffDelay(c.policy, c.retry, c.fraction), milliseconds(c.expected));
    }
}

TEST(RetryDelayTest, RetryAfterIsSecondsOrAnHttpDate) {
    // Tue, 22 Dec 2026 20:00:00 GMT.
    const auto now = std::chrono::system_clock::from_time_t(1797969600);
    const milliseconds hour = std::chrono::hours(1);
    struct Case {
        const char* name;
        const char* value;
        std::optional<long long> expected;
    };
    const Case cases[] = {
        {"seconds", "1", 1000},
        {"zero", "0", 0},
        {"blanks around", " 120\t", 120000},
        {"IMF-fixdate ahead", "Tue, 22 Dec 2026 20:00:30 GMT", 30000},
        {"obsolete RFC 850 date", "Tuesday, 22-Dec-26 20:01:00 GMT", 60000},
        {"asctime date", "Tue Dec 22 20:00:05 2026", 5000},
        {"a date past", "Tue, 22 Dec 2026 19:00:00 GMT", 0},
        {"negative", "-1", std::nullopt},
        {"a fraction", "1.5", std::nullopt},
        {"words", "soon", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wait = retryAfter(HeaderMap{{"retry-after", c.value}}, now, hour);
        ASSERT_EQ(wait.has_value(), c.expected.has_value());
        if (wait) {
            EXPECT_EQ(wait->count(), *c.expected);
        }
    }
    EXPECT_FALSE(retryAfter(HeaderMap{}, now, hour).has_value());
}

// Far dates and long numbers overflow no clock: every wait is at most the cap.
TEST(RetryDelayTest, AnyRetryAfterIsClampedToTheLongestWait) {
    const auto now = std::chrono::system_clock::from_time_t(1797969600);
    const milliseconds longest = milliseconds::max();
    struct Case {
        const char* name;
        const char* value;
        milliseconds cap;
        milliseconds expected;
    };
    const Case cases[] = {
        {"a date after 2262", "Sat, 01 Jan 2300 00:00:00 GMT", seconds(30), seconds(30)},
        {"the year 9999", "Fri, 31 Dec 9999 23:59:59 GMT", seconds(30), seconds(30)},
        {"a date after 2262, no cap to speak of", "Sat, 01 Jan 2300 00:00:00 GMT", longest,
         seconds(10413792000 - 1797969600)},
        {"a number of 23 digits", "99999999999999999999999", seconds(30), seconds(30)},
        {"a number of 23 digits, no cap to speak of", "99999999999999999999999", longest, longest},
        {"a number just over the cap", "31", seconds(30), seconds(30)},
        {"a number at the cap", "30", seconds(30), seconds(30)},
        {"a cap below a second", "5", milliseconds(250), milliseconds(250)},
        {"a negative cap", "5", milliseconds(-1), milliseconds(0)},
        {"a date within the cap", "Tue, 22 Dec 2026 20:00:10 GMT", seconds(30), seconds(10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wait = retryAfter(HeaderMap{{"Retry-After", c.value}}, now, c.cap);
        ASSERT_TRUE(wait.has_value());
        EXPECT_EQ(wait->count(), c.expected.count());
    }
}

}  // namespace
}  // namespace Velgar::Networking::detail
