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

    Options options;
    std::vector<Report> reports;
};

TEST_F(ProgressTest, ReportsChangedFiguresOfAKnownTotalOfAtLeast1024) {
    auto progress = makeProgressCallback(options, cancelPredicateOf(options));
    EXPECT_TRUE(progress(2048, 0, 0, 0));     // 0: nothing received yet
    nextTick();
    EXPECT_TRUE(progress(2048, 100, 0, 0));
    nextTick();
    EXPECT_TRUE(progress(2048, 100, 0, 0));   // same figure again
    nextTick();
    EXPECT_TRUE(progress(1024, 300, 7, 9));   // upload figures play no part
    nextTick();
    EXPECT_TRUE(progress(1023, 400, 0, 0));   // total below 1024
    EXPECT_TRUE(progress(0, 500, 0, 0));      // unknown total
    EXPECT_TRUE(progress(-1, 600, 0, 0));
    EXPECT_EQ(reports, (std::vector<Report>{{100, 2048}, {300, 1024}}));
}

TEST_F(ProgressTest, AFigureTooEarlyForTheIntervalIsNotOfferedAgain) {
    options.progressInterval = std::chrono::milliseconds(200);
    auto progress = makeProgressCallback(options, cancelPredicateOf(options));
    progress(4096, 10, 0, 0);  // first report: the clock is far past the interval
    progress(4096, 20, 0, 0);  // too early: skipped
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    progress(4096, 20, 0, 0);  // same figure as the skipped one: still not reported
    EXPECT_EQ(reports, (std::vector<Report>{{10, 4096}}));
    progress(4096, 30, 0, 0);
    EXPECT_EQ(reports, (std::vector<Report>{{10, 4096}, {30, 4096}}));
}

TEST_F(ProgressTest, EveryCallbackStartsAfresh) {
    options.progressInterval = std::chrono::hours(1);
    auto first = makeProgressCallback(options, cancelPredicateOf(options));
    auto second = makeProgressCallback(options, cancelPredicateOf(options));
    first(4096, 10, 0, 0);
    second(4096, 10, 0, 0);
    // The first report needs a reading past the interval alone.
    const bool pastInterval = Velgar::Time::SteadyClock().now() > 3600 * 1000;
    EXPECT_EQ(reports.size(), pastInterval ? 2u : 0u);
}

TEST_F(ProgressTest, PollsCancellationOnEveryCallReportOrNot) {
    bool cancelled = false;
    options.isCancelled = [&cancelled] { return cancelled; };
    options.progressCallback = nullptr;
    auto progress = makeProgressCallback(options, cancelPredicateOf(options));
    EXPECT_TRUE(progress(0, 0, 0, 0));
    cancelled = true;
    EXPECT_FALSE(progress(0, 0, 0, 0));
    EXPECT_FALSE(progress(4096, 10, 0, 0));
}

TEST(WriteCallback, HandsOverChunksUntilCancelled) {
    Options options;
    bool cancelled = false;
    std::vector<std::string> chunks;
    options.isCancelled = [&cancelled] { return cancelled; };
    options.writeCallback = [&chunks](std::string chunk) { chunks.push_back(std::move(chunk)); };
    auto write = makeWriteCallback(options, cancelPredicateOf(options));
    EXPECT_TRUE(write("one"));
    EXPECT_TRUE(write(std::string("t\0o", 3)));
    cancelled = true;
    EXPECT_FALSE(write("dropped"));
    EXPECT_EQ(chunks, (std::vector<std::string>{"one", std::string("t\0o", 3)}));
}

TEST(CancelPredicate, NeverCancelsWithoutOne) {
    EXPECT_FALSE(cancelPredicateOf(Options())());
    Options options;
    options.isCancelled = [] { return true; };
    EXPECT_TRUE(cancelPredicateOf(options)());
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
