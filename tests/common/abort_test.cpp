/*
 * Tests AbortFlag, whose sleepFor returns true after a full sleep and false when the flag is
 * aborted before or during it, and AbortScope, which makes a flag current for its own thread only
 * while the scope lives. Nested scopes stack: the innermost flag alone decides aborted(), and
 * leaving a scope brings back the one outside it.
 */
#include "norvex/Abort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using norvex::AbortFlag;
using norvex::AbortScope;
using namespace std::chrono_literals;

namespace {

TEST(AbortFlag, SleepRunsItsCourseUnlessAborted)
{
    AbortFlag flag;
    EXPECT_FALSE(flag.isAborted());
    const auto start = std::chrono::steady_clock::now();
    // True means the sleep ran its whole course.
    EXPECT_TRUE(flag.sleepFor(20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(AbortFlag, AbortWakesASleeperOnAnotherThread)
{
    AbortFlag flag;
    // The sleeper signals just before it sleeps, so abort usually lands mid-sleep; an abort that
    // comes just before sleepFor starts also returns false, as the next test shows.
    std::promise<void> sleeping;
    auto result = std::async(std::launch::async, [&] {
        sleeping.set_value();
        return flag.sleepFor(std::chrono::hours(1));
    });
    sleeping.get_future().wait();
    flag.abort();
    // A 30 s bound, far below the hour, so a sleeper that was not woken fails the test instead of
    // hanging it.
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready) << "the sleeper did not wake";
    EXPECT_FALSE(result.get());
    EXPECT_TRUE(flag.isAborted());
}

TEST(AbortFlag, AnAbortedFlagDoesNotSleepAtAll)
{
    AbortFlag flag;
    flag.abort();
    flag.abort(); // a second abort changes nothing
    EXPECT_TRUE(flag.isAborted());
    // An hour-long sleep that returned at all was cut short.
    auto result = std::async(std::launch::async, [&] { return flag.sleepFor(std::chrono::hours(1)); });
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(result.get());
}

TEST(AbortScope, TheInnermostScopeIsCurrentOnItsOwnThreadOnly)
{
    EXPECT_EQ(AbortScope::current(), nullptr);
    EXPECT_FALSE(AbortScope::aborted());

    AbortFlag outer;
    AbortFlag inner;
    {
        const AbortScope outerScope(outer);
        EXPECT_EQ(AbortScope::current(), &outer);
        {
            const AbortScope innerScope(inner);
            EXPECT_EQ(AbortScope::current(), &inner);
            outer.abort();
            EXPECT_FALSE(AbortScope::aborted()) << "only the innermost flag counts";
            inner.abort();
            EXPECT_TRUE(AbortScope::aborted());

            // A fresh thread has no scope of its own, even while this thread holds two.
            auto elsewhere = std::async(std::launch::async,
                                        [] { return std::make_pair(AbortScope::current(), AbortScope::aborted()); });
            const auto [otherCurrent, otherAborted] = elsewhere.get();
            EXPECT_EQ(otherCurrent, nullptr) << "a scope leaked to another thread";
            EXPECT_FALSE(otherAborted);
        }
        // Leaving the inner scope makes outer current again, and outer was aborted above.
        EXPECT_EQ(AbortScope::current(), &outer);
        EXPECT_TRUE(AbortScope::aborted());
    }
    EXPECT_EQ(AbortScope::current(), nullptr);
    EXPECT_FALSE(AbortScope::aborted());
}

} // namespace
