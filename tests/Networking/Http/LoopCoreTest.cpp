// The loop's inside: timers, trees of transfers dropped together, wake-ups
// from other threads, and libcurl transfers on its multi handle driven by
// run() or by a host's own poll loop through descriptors() and timeout().
#include <Networking/Transport/LoopCore.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <tests/Support/CountingServer.h>
#include <tests/Support/HostPollLoop.h>

namespace Velgar::Networking::detail {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A transfer that waits on a timer, or on nothing, until it is completed or
// cancelled; records what became of it.
class WaitingTask : public LoopTask {
public:
    WaitingTask(LoopCore& core, std::vector<std::string>& log, std::string name)
        : core_(core), log_(log), name_(std::move(name)) {}
    ~WaitingTask() override { log_.push_back(name_ + " destroyed"); }

    void cancel() override {
        core_.cancelTimer(timer);
        core_.complete(id, [this] { log_.push_back(name_ + " cancelled"); });
    }
    void abandon(const std::exception_ptr&) override { log_.push_back(name_ + " abandoned"); }

    TransferId id = 0;
    LoopCore::TimerId timer = 0;

private:
    LoopCore& core_;
    std::vector<std::string>& log_;
    std::string name_;
};

TransferId addWaiting(LoopCore& core, std::vector<std::string>& log, const std::string& name) {
    auto task = std::make_unique<WaitingTask>(core, log, name);
    WaitingTask& added = *task;
    added.id = core.add(std::move(task));
    return added.id;
}

TEST(LoopCore, TimersFireInDueOrderAndKeepTheLoopBusyUntilTheyHaveFired) {
    LoopCore core;
    std::vector<int> fired;
    const Clock::time_point start = Clock::now();
    core.addTimer(30ms, 0, [&] { fired.push_back(30); });
    core.addTimer(10ms, 0, [&] { fired.push_back(10); });
    const LoopCore::TimerId dropped = core.addTimer(20ms, 0, [&] { fired.push_back(20); });
    core.cancelTimer(dropped);
    EXPECT_FALSE(core.idle());
    EXPECT_GT(core.timeout().count(), 0);
    EXPECT_LE(core.timeout().count(), 10);
    core.run();
    EXPECT_GE(Clock::now() - start, 30ms);
    EXPECT_EQ(fired, (std::vector<int>{10, 30}));
    EXPECT_TRUE(core.idle());
}

TEST(LoopCore, RunForStopsAtItsLimitWithWorkLeft) {
    LoopCore core;
    bool fired = false;
    core.addTimer(10s, 0, [&] { fired = true; });
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(core.runFor(20ms));
    EXPECT_GE(Clock::now() - start, 20ms);
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_FALSE(fired);
}

TEST(LoopCore, AnExceptionDropsTheWholeTreeOfTransfersWithoutCompletions) {
    std::vector<std::string> log;
    LoopCore core;
    const TransferId outer = addWaiting(core, log, "outer");
    const TransferId inner = addWaiting(core, log, "inner");
    const TransferId bystander = addWaiting(core, log, "bystander");
    core.adopt(outer, inner);
    core.addTimer(0ms, inner, [] { throw std::runtime_error("inner failed"); });
    bool outerTimerFired = false;
    core.addTimer(50ms, outer, [&] { outerTimerFired = true; });

    EXPECT_THROW(core.runFor(10ms), std::runtime_error);
    EXPECT_FALSE(core.running(outer));
    EXPECT_FALSE(core.running(inner));
    EXPECT_TRUE(core.running(bystander));
    EXPECT_EQ(log, (std::vector<std::string>{"inner abandoned", "outer abandoned", "inner destroyed",
                                             "outer destroyed"}));
    core.cancel(bystander);
    core.run();
    EXPECT_FALSE(outerTimerFired) << "a dropped transfer's timers go with it";
    EXPECT_EQ(log.back(), "bystander destroyed");
    EXPECT_EQ(log[log.size() - 2], "bystander cancelled");
}

TEST(LoopCore, WakeupFromOtherThreadsEndsAWaitEarly) {
    LoopCore core;
    core.addTimer(30s, 0, [] {});
    std::atomic<bool> stop{false};
    std::vector<std::thread> wakers;
    for (int i = 0; i < 4; ++i) {
        wakers.emplace_back([&] {
            while (!stop) {
                core.wakeup();
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(core.runFor(10s));
    }
    stop = true;
    for (std::thread& waker : wakers) {
        waker.join();
    }
    EXPECT_LT(Clock::now() - start, 10s);
}

// One libcurl GET on the loop's multi handle.
class EasyTask : public LoopTask {
public:
    EasyTask(LoopCore& core, const std::string& url, std::vector<std::string>& bodies)
        : core_(core), bodies_(bodies), easy_(curl_easy_init()) {
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &EasyTask::onWrite);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
    }
    ~EasyTask() override {
        core_.removeEasy(easy_);
        curl_easy_cleanup(easy_);
    }
    void start(TransferId id) {
        id_ = id;
        ASSERT_EQ(core_.addEasy(easy_, id), CURLM_OK);
    }
    void cancel() override {
        core_.removeEasy(easy_);
        core_.complete(id_, [this] { bodies_.push_back("cancelled"); });
    }
    void easyDone(CURL*, CURLcode code) override {
        core_.complete(id_, [this, code] {
            bodies_.push_back(code == CURLE_OK ? body_ : curl_easy_strerror(code));
        });
    }

private:
    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* body) {
        static_cast<std::string*>(body)->append(data, size * count);
        return size * count;
    }

    LoopCore& core_;
    std::vector<std::string>& bodies_;
    CURL* easy_;
    std::string body_;
    TransferId id_ = 0;
};

void startGet(LoopCore& core, const std::string& url, std::vector<std::string>& bodies) {
    auto task = std::make_unique<EasyTask>(core, url, bodies);
    EasyTask& started = *task;
    started.start(core.add(std::move(task)));
}

TEST(LoopCore, RunsLibcurlTransfersSideBySideWhenDrivenByRunOrByAHostsPollLoop) {
    Testing::CountingServer server;
    for (const bool hostLoop : {false, true}) {
        SCOPED_TRACE(hostLoop ? "host loop" : "run()");
        LoopCore core;
        std::vector<std::string> bodies;
        for (int i = 1; i <= 5; ++i) {
            startGet(core, server.url("/bytes/" + std::to_string(i)), bodies);
        }
        if (hostLoop) {
            EXPECT_EQ(core.timeout().count(), 0) << "libcurl wants to start at once";
            Testing::driveFromHostLoop(core);
        } else {
            core.run();
        }
        std::sort(bodies.begin(), bodies.end());
        EXPECT_EQ(bodies, (std::vector<std::string>{"x", "xx", "xxx", "xxxx", "xxxxx"}));
        EXPECT_TRUE(core.descriptors().empty());
    }
}

TEST(LoopCore, CancellingATransferMidWayTakesItOffTheMultiHandle) {
    Testing::CountingServer server;
    LoopCore core;
    std::vector<std::string> bodies;
    auto task = std::make_unique<EasyTask>(core, server.url("/bytes/10"), bodies);
    EasyTask& started = *task;
    const TransferId id = core.add(std::move(task));
    started.start(id);
    core.runFor(0ms);  // connecting
    EXPECT_TRUE(core.cancel(id));
    core.run();
    EXPECT_EQ(bodies, std::vector<std::string>{"cancelled"});
    EXPECT_TRUE(core.descriptors().empty());
}

}  // namespace
}  // namespace Velgar::Networking::detail
