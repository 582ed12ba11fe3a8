// Critical sections and the connection call lock, including a hold released
// by a thread other than the one that took it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/locks.h"

namespace {

// Runs fn on another thread and answers its result.
template <typename Fn>
bool OnOtherThread(Fn fn)
{
    bool r = false;
    std::thread t([&] { r = fn(); });
    t.join();
    return r;
}

void Pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Enter plus TryEnter holds the section twice for the owner, so the other thread still fails after
// the first Leave and gets in only after the second.
TEST(PlatformCriticalSection, RecursiveForOwnerExclusiveForOthers)
{
    PL_CriticalSection cs;
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());
    EXPECT_FALSE(OnOtherThread([&] { return cs.TryEnter(); }));
    cs.Leave();
    EXPECT_FALSE(OnOtherThread([&] { return cs.TryEnter(); }));
    cs.Leave();
    // The worker leaves what it took, so the section is not left held by a thread that has already
    // ended.
    EXPECT_TRUE(OnOtherThread([&] {
        bool got = cs.TryEnter();
        if (got)
            cs.Leave();
        return got;
    }));
}

TEST(PlatformCriticalSection, GuardLeavesAtScopeEnd)
{
    PL_CriticalSection cs;
    {
        PL_CsGuard g(cs);
        EXPECT_FALSE(OnOtherThread([&] { return cs.TryEnter(); }));
    }
    EXPECT_TRUE(OnOtherThread([&] {
        bool got = cs.TryEnter();
        if (got)
            cs.Leave();
        return got;
    }));
}

// Two Enters and one TryEnter make three entries. IsFree stays false after two Leaves, and a
// fourth Leave on the free lock answers false.
TEST(PlatformCallLock, RecursiveEntryNeedsMatchingLeaves)
{
    PL_CallLock lock;
    lock.Enter();
    lock.Enter();
    EXPECT_TRUE(lock.TryEnter());
    EXPECT_TRUE(lock.OwnedByCaller());
    EXPECT_FALSE(OnOtherThread([&] { return lock.TryEnter(); }));
    EXPECT_TRUE(lock.Leave());
    EXPECT_TRUE(lock.Leave());
    EXPECT_FALSE(lock.IsFree());
    EXPECT_TRUE(lock.Leave());
    EXPECT_TRUE(lock.IsFree());
    EXPECT_FALSE(lock.Leave());  // nothing left to leave
}

TEST(PlatformCallLock, LeaveByNonOwnerRefusedAndLockKept)
{
    PL_CallLock lock;
    lock.Enter();
    // A Leave from a thread that never entered answers false and changes nothing. The owner keeps
    // the lock, and other threads still cannot get in.
    EXPECT_FALSE(OnOtherThread([&] { return lock.Leave(); }));
    EXPECT_TRUE(lock.OwnedByCaller());
    EXPECT_FALSE(OnOtherThread([&] { return lock.TryEnter(); }));
    EXPECT_TRUE(lock.Leave());
}

TEST(PlatformCallLock, HoldTakenByOwnerOutlivesItsEntriesAndAnotherThreadReleasesIt)
{
    PL_CallLock lock;
    // token is written by the preparer thread and read only after its join, so no atomic is
    // needed.
    uint64_t token = 0;
    // The preparing thread: inside a call, takes the hold, finishes the call.
    std::thread preparer([&] {
        lock.Enter();
        // The hold is taken while this thread owns the lock and outlives that thread's own Leave.
        // The token names this hold for ReleaseHold.
        token = lock.Hold();
        EXPECT_NE(token, 0u);
        EXPECT_TRUE(lock.Leave());
        EXPECT_FALSE(lock.TryEnter());  // the hold blocks its taker as well
    });
    preparer.join();
    // The hold survives the thread that took it and blocks every thread until its token is
    // released.
    EXPECT_EQ(lock.HoldCount(), 1u);
    EXPECT_FALSE(lock.TryEnter());

    // The outcome arrives on yet another thread.
    EXPECT_TRUE(OnOtherThread([&] { return lock.ReleaseHold(token); }));
    // Releasing the token on an unrelated thread leaves the lock wholly free; the token then ends
    // nothing more.
    EXPECT_TRUE(lock.IsFree());
    EXPECT_TRUE(lock.TryEnter());
    EXPECT_TRUE(lock.Leave());
    EXPECT_FALSE(lock.ReleaseHold(token));  // no hold left
}

TEST(PlatformCallLock, WaitingCallerProceedsWhenHoldReleasedElsewhere)
{
    PL_CallLock lock;
    // A hold taken with no call in progress blocks Enter on other threads, just as an owned lock
    // does.
    const uint64_t token = lock.Hold();
    std::atomic<bool> entered{false};
    std::thread caller([&] {
        lock.Enter();
        entered = true;
        lock.Leave();
    });
    Pause();
    EXPECT_FALSE(entered.load());
    // The caller is joined only after the release, so a release that failed to wake it would hang
    // here instead of failing an expectation.
    std::thread releaser([&] { EXPECT_TRUE(lock.ReleaseHold(token)); });
    releaser.join();
    caller.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(lock.IsFree());
}

TEST(PlatformCallLock, CallersWaitingForTheOwnerAllGetIn)
{
    PL_CallLock lock;
    lock.Enter();
    std::atomic<int> entered{0};
    std::vector<std::thread> callers;
    // Three callers queue behind the owner. The owner's single Leave must let each of them through
    // in turn, not just one.
    for (int i = 0; i < 3; ++i)
        callers.emplace_back([&] {
            lock.Enter();
            ++entered;
            lock.Leave();
        });
    Pause();
    EXPECT_EQ(entered.load(), 0);
    EXPECT_TRUE(lock.Leave());
    for (std::thread &t : callers)
        t.join();
    EXPECT_EQ(entered.load(), 3);
    EXPECT_TRUE(lock.IsFree());
}

TEST(PlatformCallLock, HoldByNonOwnerWaitsUntilLockIsFree)
{
    PL_CallLock lock;
    lock.Enter();
    std::atomic<bool> held{false};
    uint64_t token = 0;
    // Hold on a non-owner thread blocks until the owner leaves, so held becomes true only after
    // that Leave.
    std::thread holder([&] {
        token = lock.Hold();
        held = true;
    });
    Pause();
    EXPECT_FALSE(held.load());
    EXPECT_TRUE(lock.Leave());
    holder.join();
    EXPECT_TRUE(held.load());
    // The hold stays after its thread ended; only its token frees the lock.
    EXPECT_FALSE(lock.TryEnter());
    EXPECT_TRUE(lock.ReleaseHold(token));
    EXPECT_TRUE(lock.IsFree());
}

TEST(PlatformCallLock, OnlyTheHoldsOwnTokenEndsIt)
{
    PL_CallLock lock, other;
    // Two holds taken inside one call, each with its own token.
    lock.Enter();
    // Two holds in one call get different tokens, and HoldCount counts both of them.
    const uint64_t mine = lock.Hold();
    const uint64_t second = lock.Hold();
    EXPECT_TRUE(lock.Leave());
    const uint64_t foreign = other.Hold();
    EXPECT_NE(mine, foreign);
    // Neither a plain leave, nor no token, nor another lock's token ends it.
    EXPECT_FALSE(lock.Leave());
    EXPECT_FALSE(lock.ReleaseHold(0));
    EXPECT_FALSE(lock.ReleaseHold(foreign));
    // A made-up value near a real token is refused as well.
    EXPECT_FALSE(lock.ReleaseHold(mine + 1000));
    EXPECT_EQ(lock.HoldCount(), 2u);
    EXPECT_FALSE(lock.TryEnter());
    // The first token ends only the first hold, once.
    EXPECT_TRUE(OnOtherThread([&] { return lock.ReleaseHold(mine); }));
    EXPECT_FALSE(lock.ReleaseHold(mine));
    EXPECT_FALSE(lock.TryEnter());
    EXPECT_TRUE(lock.ReleaseHold(second));
    EXPECT_TRUE(lock.IsFree());
    EXPECT_TRUE(other.ReleaseHold(foreign));
}

TEST(PlatformCallLock, GuardEntersAndLeaves)
{
    PL_CallLock lock;
    {
        // Guards nest as entries do. Both destructors must run at scope end for IsFree to hold
        // afterwards.
        PL_CallLockGuard g(lock);
        EXPECT_TRUE(lock.OwnedByCaller());
        PL_CallLockGuard inner(lock);
        EXPECT_FALSE(OnOtherThread([&] { return lock.TryEnter(); }));
    }
    EXPECT_TRUE(lock.IsFree());
}

}  // namespace
