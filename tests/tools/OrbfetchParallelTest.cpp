// Several URLs on one command line: -o paired with them in order, --parallel
// running them at once up to --parallel-max, a failure that leaves the others
// alone, --fail-early cancelling, and the one combined progress line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "OrbfetchProcess.h"
#include "Support/DelayServer.h"
#include "Support/TestServer.h"

namespace {

namespace fs = std::filesystem;
using Orbfetch::Testing::OrbfetchProcess;
using Orbfetch::Testing::runOrbfetch;
using testing::HasSubstr;
using Velgar::Testing::DelayServer;

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class OrbfetchParallel : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orbfetch-parallel-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }
    void TearDown() override { fs::remove_all(directory); }

    std::string file(const char* name) const { return (directory / name).string(); }

    DelayServer server;
    fs::path directory;
};

// The n-th -o is the n-th URL's, in turn and at once alike; "-o -" is
// standard output.
TEST_F(OrbfetchParallel, EachUrlGoesToItsOwnOutput) {
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--parallel"}, {"-Z"}}) {
        SCOPED_TRACE(testing::PrintToString(mode));
        std::vector<std::string> arguments = mode;
        const std::vector<std::string> pairs = {"-o", file("ten"), server.url("/wait/50/10"), "-o", "-",
                                                server.url("/wait/50/5"), "-o", file("thirty"),
                                                server.url("/wait/50/30")};
        arguments.insert(arguments.end(), pairs.begin(), pairs.end());
        const auto result = runOrbfetch(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(readFile(file("ten")), std::string(10, 'x'));
        EXPECT_EQ(result.out, std::string(5, 'x'));
        EXPECT_EQ(readFile(file("thirty")), std::string(30, 'x'));
    }
}

// A trickled body and a large one at once: each reaches stdout whole, in
// the order they end, never one inside the other.
TEST_F(OrbfetchParallel, StandardOutputGetsEachBodyWhole) {
    Velgar::Testing::TestServer other;
    const std::string trickled(5 * 200, 'x');
    const std::string large = Velgar::Testing::patternBytes(2000000);
    const auto result = runOrbfetch({"-Z", other.url("/trickle?count=5&size=200&interval=100"),
                                     other.url("/bytes/2000000")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out == large + trickled || result.out == trickled + large)
        << result.out.size() << " bytes, not the two bodies one after the other";
}

// The server counts the requests it holds at once: a count, not a time, so
// a loaded machine cannot make the test flaky.
TEST_F(OrbfetchParallel, OverlappingTransfersFollowParallelMax) {
    struct Case {
        std::vector<std::string> options;
        std::size_t peak;
    };
    const Case cases[] = {
        {{}, 1},                              // one after the other, as without the option
        {{"-Z", "--parallel-max", "1"}, 1},
        {{"-Z", "--parallel-max", "2"}, 2},
        {{"--parallel"}, 4},                  // curl's default of 50
        // Through the retry adapters and the attempt log of each transfer.
        {{"-Z", "--retry", "2", "--retry-max-time", "60"}, 4},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(testing::PrintToString(one.options));
        server.resetCounts();
        std::vector<std::string> arguments = one.options;
        for (int i = 0; i < 4; ++i) {
            arguments.push_back(server.url("/wait/400/3"));
        }
        const auto result = runOrbfetch(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, std::string(12, 'x'));
        EXPECT_EQ(server.requestCount(), 4u);
        EXPECT_EQ(server.peakWaiting(), one.peak);
    }
}

TEST_F(OrbfetchParallel, AFailedUrlLeavesTheOthersToComplete) {
    // /missing is a 404, which --fail fails.
    const auto result = runOrbfetch({"-Z", "--fail", "-o", file("first"), server.url("/wait/200/7"), "-o",
                                     file("missing"), server.url("/missing"), "-o", file("last"),
                                     server.url("/wait/200/9")});
    EXPECT_EQ(result.exitCode, 22) << result.err;
    EXPECT_EQ(readFile(file("first")), std::string(7, 'x'));
    EXPECT_EQ(readFile(file("last")), std::string(9, 'x'));
    EXPECT_FALSE(fs::exists(file("missing")));
    EXPECT_THAT(result.err, HasSubstr("/missing: HTTP 404"));
}

// The status is that of the first transfer to fail, whatever its place on
// the command line: the refusal (port 9 on loopback) comes at once, the time
// limit of the first URL only later.
TEST_F(OrbfetchParallel, TheFirstFailureInTimeGivesTheStatus) {
    const auto result =
        runOrbfetch({"-Z", "--max-time", "0.5", server.url("/wait/5000/1"), "http://127.0.0.1:9/"});
    EXPECT_EQ(result.exitCode, 7) << result.err;
    EXPECT_THAT(result.err, HasSubstr("OperationTimedOut"));
    EXPECT_THAT(result.err, HasSubstr("ConnectionFailure"));
}

// The refusal comes at once; the delayed transfers are cancelled before the
// server answers them, and their files are not written.
TEST_F(OrbfetchParallel, FailEarlyCancelsTheTransfersStillRunning) {
    const auto result = runOrbfetch({"-Z", "--fail-early", "-o", file("refused"), "http://127.0.0.1:9/", "-o",
                                     file("slow1"), server.url("/wait/5000/1"), "-o", file("slow2"),
                                     server.url("/wait/5000/1")});
    EXPECT_EQ(result.exitCode, 7) << result.err;
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(fs::exists(file("slow1")));
    EXPECT_FALSE(fs::exists(file("slow2")));
}

// Ctrl-C reaches every transfer running at once, and starts no other.
TEST_F(OrbfetchParallel, ControlCCancelsEveryTransferRunning) {
    OrbfetchProcess run({"-Z", "--parallel-max", "2", "-o", file("a"), server.url("/wait/10000/1"), "-o", file("b"),
                         server.url("/wait/10000/1"), "-o", file("c"), server.url("/wait/10000/1")});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.peakWaiting() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(run.pid(), SIGINT);
    const auto result = run.finish();
    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_EQ(server.connectionCount(), 2u);
    for (const char* name : {"a", "b", "c"}) {
        EXPECT_FALSE(fs::exists(file(name))) << name;
    }
    EXPECT_THAT(result.err, testing::ContainsRegex("cancelled by Ctrl-C(.|\n)*cancelled by Ctrl-C")) << result.err;
}

// One line for the whole run, redrawn in place: no per-transfer bar.
TEST_F(OrbfetchParallel, ProgressIsOneCombinedLine) {
    const auto result = runOrbfetch({"-Z", "-#", "-o", file("a"), server.url("/wait/100/1000"), "-o", file("b"),
                                     server.url("/wait/100/2000"), "-o", file("c"), server.url("/wait/100/3000")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.back(), '\n');
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    const std::string last = result.err.substr(result.err.rfind('\r') + 1);
    EXPECT_THAT(last, testing::StartsWith("  3/3 done, 0 running  5.9 KiB  ")) << last;
    EXPECT_THAT(last, testing::ContainsRegex("B/s *\n$")) << last;
}

TEST_F(OrbfetchParallel, ProgressCountsTheFailures) {
    const auto result = runOrbfetch({"-Z", "-#", "-f", "-o", file("a"), server.url("/wait/100/1000"),
                                     "-o", file("b"), server.url("/missing")});
    EXPECT_EQ(result.exitCode, 22) << result.err;
    // The message has a line of its own, not the end of the progress line.
    EXPECT_THAT(result.err, testing::ContainsRegex("(^|\n)orbfetch: [^\n]*/missing: HTTP 404 Not Found\n"));
    EXPECT_THAT(result.err, testing::ContainsRegex("\r  2/2 done, 1 failed, 0 running  [0-9]+ B  [^\n]*\n$"));
}

}  // namespace
