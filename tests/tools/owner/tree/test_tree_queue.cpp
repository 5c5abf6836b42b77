// The queue between the walk and the pool: bounded, closed and stopped.
#include "tools/owner/tree/TreeQueue.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace owner::tree;

TEST(TreeQueue, BoundedAndStoppable) {
    TJobQueue queue(2);
    EXPECT_TRUE(queue.Push({L"a", 1}));
    EXPECT_TRUE(queue.Push({L"b", 2}));
    std::atomic<bool> third{false};
    std::thread producer([&] {
        EXPECT_TRUE(queue.Push({L"c", 3}));
        third = true;
    });
    ::Sleep(100);
    EXPECT_FALSE(third.load()) << "a full queue holds the walk back";
    TTreeJob job;
    EXPECT_TRUE(queue.Pop(job));
    EXPECT_EQ(job.Relative, L"a");
    producer.join();
    EXPECT_TRUE(third.load());
    queue.Close();
    EXPECT_TRUE(queue.Pop(job));
    EXPECT_TRUE(queue.Pop(job));
    EXPECT_EQ(job.Relative, L"c");
    EXPECT_FALSE(queue.Pop(job));

    TJobQueue stopped(4);
    EXPECT_TRUE(stopped.Push({L"x", 0}));
    stopped.Stop();
    EXPECT_FALSE(stopped.Pop(job)) << "queued files are dropped";
    EXPECT_FALSE(stopped.Push({L"y", 0}));
    EXPECT_TRUE(stopped.Stopped());
}

}  // namespace
