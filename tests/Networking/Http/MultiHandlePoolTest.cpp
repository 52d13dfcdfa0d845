// The pool of multi handles that transfers run on: which handle a lease gets.
#include <Networking/Transport/MultiHandlePool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using Velgar::Networking::detail::MultiHandlePool;

// Holds a lease and its easy handle until given back.
struct Held {
    // The initialisers run in member order: the pool grants the lease first, then the lease is
    // asked for an easy handle. That may be null, in which case a fresh one is made, so a Held has
    // one to hand back unless curl_easy_init itself fails.
    explicit Held(MultiHandlePool& pool) : lease(pool.lease()), easy(lease.takeEasy()) {
        if (easy == nullptr) {
            easy = curl_easy_init();
        }
    }
    void giveBack() { lease.giveBack(easy, 0); }

    // Must stay declared before easy, whose initialiser calls takeEasy() on it.
    MultiHandlePool::Lease lease;
    CURL* easy;
};

TEST(MultiHandlePool, AThreadGetsBackTheHandleItGaveBackRatherThanTheLatest) {
    MultiHandlePool pool(1, 4, true);
    // The promises fix the order: first leases, second leases, first gives back, second gives
    // back, first leases again.
    std::promise<void> firstHeld, secondHeld, firstIdle, secondIdle;
    CURL* first = nullptr;
    CURL* second = nullptr;
    CURL* again = nullptr;
    // Both threads live throughout, so that neither can inherit the other's
    // thread-local storage. Both handles end idle, the second on top.
    std::thread one([&] {
        {
            Held held(pool);
            first = held.easy;
            firstHeld.set_value();
            // Keeping the first lease open until the second exists makes the two overlap, so the
            // pool cannot serve both with one handle.
            secondHeld.get_future().wait();
            held.giveBack();
        }
        firstIdle.set_value();
        secondIdle.get_future().wait();
        Held next(pool);
        again = next.easy;
        next.giveBack();
    });
    std::thread two([&] {
        firstHeld.get_future().wait();
        {
            Held held(pool);
            second = held.easy;
            secondHeld.set_value();
            firstIdle.get_future().wait();
            held.giveBack();
        }
        secondIdle.set_value();
    });
    one.join();
    two.join();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(again, first);
}

TEST(MultiHandlePool, OverlappingLeasesFromManyThreadsNeverShareAHandle) {
    MultiHandlePool pool(1, 4, true);
    std::mutex mutex;
    std::set<CURL*> inUse;
    std::atomic<bool> shared{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                Held held(pool);
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    // insert() reports false when the handle is already in the set, meaning
                    // another thread still holds it.
                    if (!inUse.insert(held.easy).second) {
                        shared = true;
                    }
                }
                // Yielding with the lease still held gives the other threads a chance to overlap
                // with it.
                std::this_thread::yield();
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    // Erased before giveBack(): in the other order a thread could lease the handle
                    // while it was still listed, and the test would report sharing that never
                    // happened.
                    inUse.erase(held.easy);
                }
                held.giveBack();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(shared);
}

}  // namespace
