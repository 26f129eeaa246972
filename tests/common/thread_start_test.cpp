#include "common/thread_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace pelk {
namespace {

TEST(StartedThread, JoinWaitsForTheBodyAndWhatItHeldIsGoneByThen) {
    auto held = std::make_shared<int>(7);
    std::atomic<bool> ended{false};
    auto thread = try_start_thread([&ended, held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ended = true;
    });
    ASSERT_TRUE(thread);
    thread->join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(held.use_count(), 1);
    thread->join();  // a second join returns at once
}

// The point of the pool: a thread whose body has ended runs the next body instead of a new thread.
TEST(StartedThread, AThreadWhoseBodyEndedRunsTheNextOne) {
    std::thread::id first;
    std::thread::id second;
    try_start_thread([&] { first = std::this_thread::get_id(); })->join();
    try_start_thread([&] { second = std::this_thread::get_id(); })->join();
    EXPECT_EQ(first, second);
    EXPECT_NE(first, std::this_thread::get_id());
}

TEST(StartedThread, ManyBodiesAtOnceEachRunOnceOnThreadsOfTheirOwn) {
    constexpr int COUNT = 16;
    std::atomic<int> arrived{0};
    std::vector<int> runs(COUNT, 0);
    std::vector<StartedThread> threads;
    for (int i = 0; i < COUNT; ++i) {
        auto thread = try_start_thread([&, i] {
            ++runs[static_cast<std::size_t>(i)];
            // Every body waits for all the others: they can only all arrive on threads of their own.
            ++arrived;
            while (arrived < COUNT) std::this_thread::yield();
        });
        ASSERT_TRUE(thread);
        threads.push_back(std::move(*thread));
    }
    threads.clear();  // joins
    EXPECT_EQ(runs, std::vector<int>(COUNT, 1));
}

}  // namespace
}  // namespace pelk
