// The progress, write and cancellation rules of one transfer, driven directly.
#include <Networking/Http/Detail/RequestCallbacks.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include <Platform/Time/SteadyClock.h>

namespace {

using namespace Velgar::Networking;
using namespace Velgar::Networking::detail;
using Report = std::pair<std::int64_t, std::int64_t>;

class ProgressTest : public ::testing::Test {
protected:
    ProgressTest() {
        options.progressInterval = std::chrono::milliseconds(0);
        options.progressCallback = [this](std::int64_t downloaded, std::int64_t total) {
            reports.emplace_back(downloaded, total);
        };
    }

    // Waits for the millisecond clock to move, so a zero interval passes.
    static void nextTick() {
        const std::int64_t start = Velgar::Time::SteadyClock().now();
        while (Velgar::Time::SteadyClock().now() == start) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    // Offers a figure as libcurl's progress call does; false: abort.
    bool progress(ProgressThrottle& throttle, std::int64_t total, std::int64_t downloaded) {
        throttle.offer(options, total, downloaded);
        return !cancelled(options);
    }

    Options options;
    std::vector<Report> reports;
};

TEST_F(ProgressTest, ReportsChangedFiguresOfAKnownTotalOfAtLeast1024) {
    ProgressThrottle throttle;
    EXPECT_TRUE(progress(throttle, 2048, 0));     // 0: nothing received yet
    nextTick();
    EXPECT_TRUE(progress(throttle, 2048, 100));
    nextTick();
    EXPECT_TRUE(progress(throttle, 2048, 100));   // same figure again
    nextTick();
    EXPECT_TRUE(progress(throttle, 1024, 300));
    nextTick();
    EXPECT_TRUE(progress(throttle, 1023, 400));   // total below 1024
    EXPECT_TRUE(progress(throttle, 0, 500));      // unknown total
    EXPECT_TRUE(progress(throttle, -1, 600));
    EXPECT_EQ(reports, (std::vector<Report>{{100, 2048}, {300, 1024}}));
}

TEST_F(ProgressTest, AFigureTooEarlyForTheIntervalIsNotOfferedAgain) {
    options.progressInterval = std::chrono::milliseconds(200);
    ProgressThrottle throttle;
    progress(throttle, 4096, 10);  // first report: the clock is far past the interval
    progress(throttle, 4096, 20);  // too early: skipped
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    progress(throttle, 4096, 20);  // same figure as the skipped one: still not reported
    EXPECT_EQ(reports, (std::vector<Report>{{10, 4096}}));
    progress(throttle, 4096, 30);
    EXPECT_EQ(reports, (std::vector<Report>{{10, 4096}, {30, 4096}}));
}

TEST_F(ProgressTest, TheLastFigureOfAKnownTotalIsReportedWhateverTheInterval) {
    options.progressInterval = std::chrono::hours(24 * 365);
    ProgressThrottle throttle;
    progress(throttle, 4096, 10);
    progress(throttle, 4096, 4000);
    progress(throttle, 4096, 4096);
    progress(throttle, 4096, 4096);  // reported once
    progress(throttle, 0, 5000);     // an unknown total has no last figure
    EXPECT_EQ(reports, (std::vector<Report>{{4096, 4096}}));
}

TEST_F(ProgressTest, EveryRequestStartsAfresh) {
    // Just below the clock's reading: a throttle that starts from zero reports
    // at once; one that had already reported (state shared between requests)
    // would wait for the whole interval.
    options.progressInterval =
        std::chrono::milliseconds(Velgar::Time::SteadyClock().now() - 1000);
    ASSERT_GT(options.progressInterval.count(), 0);
    ProgressThrottle first;
    ProgressThrottle second;
    progress(first, 4096, 10);
    progress(second, 4096, 10);
    EXPECT_EQ(reports, (std::vector<Report>{{10, 4096}, {10, 4096}}));
}

TEST_F(ProgressTest, PollsCancellationOnEveryCallReportOrNot) {
    bool isCancelled = false;
    options.isCancelled = [&isCancelled] { return isCancelled; };
    options.progressCallback = nullptr;
    ProgressThrottle throttle;
    EXPECT_TRUE(progress(throttle, 0, 0));
    isCancelled = true;
    EXPECT_FALSE(progress(throttle, 0, 0));
    EXPECT_FALSE(progress(throttle, 4096, 10));
}

TEST(Cancelled, OnlyWhenThePredicateSaysSo) {
    EXPECT_FALSE(cancelled(Options()));
    Options options;
    options.isCancelled = [] { return false; };
    EXPECT_FALSE(cancelled(options));
    options.isCancelled = [] { return true; };
    EXPECT_TRUE(cancelled(options));
}

TEST(SteadyClock, ReadingsOfSeparateClocksShareOneOrigin) {
    const std::int64_t before = Velgar::Time::SteadyClock().now();
    const auto reference = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t after = Velgar::Time::SteadyClock().now();
    EXPECT_GE(after - before, 20);
    EXPECT_LE(before, reference);
    EXPECT_GE(after, reference + 20);
}

}  // namespace
