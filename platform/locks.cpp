// The connection call lock: owner and entry count plus thread-less holds,
// over one mutex and one condition variable.
#include "platform/locks.h"

#include <atomic>
#include <cstddef>

// The owner re-enters by raising its count without waiting, even while holds are taken. Every
// other thread waits until there are no entries and no holds.
void PL_CallLock::Enter()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lk(m_);
    if (count_ > 0 && owner_ == self) {
        ++count_;
        return;
    }
    // WaitFree returns with m_ locked again, so no other waiter can claim the lock between the
    // wait and taking ownership.
    WaitFree(lk);
    owner_ = self;
    count_ = 1;
}

bool PL_CallLock::TryEnter()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lk(m_);
    if (count_ > 0 && owner_ == self) {
        ++count_;
        return true;
    }
    if (!FreeLocked())
        return false;
    owner_ = self;
    count_ = 1;
    return true;
}

bool PL_CallLock::Leave()
{
    std::lock_guard<std::mutex> lk(m_);
    if (count_ == 0 || owner_ != std::this_thread::get_id())
        return false;
    // Waiters are woken only when the lock became wholly free. If the owner took a hold on top of
    // its entries, it stays shut after the last Leave, and the waiters keep sleeping.
    if (--count_ == 0) {
        owner_ = std::thread::id();
        if (FreeLocked() && waiters_)
            cv_.notify_all();
    }
    return true;
}

namespace {
// Hold tokens are unique in the process, so that a token of one lock (or
// one that was given up already) never releases another hold.
std::atomic<uint64_t> g_nextToken{0};
} // namespace

uint64_t PL_CallLock::Hold()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lk(m_);
    // The owner gets its hold at once. A thread that neither owns the lock nor finds it free
    // waits, so two holds can come from the same owner or from free moments only.
    if (!(count_ > 0 && owner_ == self))
        WaitFree(lk);
    // The counter starts at 0 and is raised before use, so no token is ever 0. That leaves 0 free
    // to mean failure in TryHold.
    const uint64_t token = ++g_nextToken;
    tokens_.push_back(token);
    ++holds_;
    return token;
}

uint64_t PL_CallLock::TryHold()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lk(m_);
    if (!(count_ > 0 && owner_ == self) && !FreeLocked())
        return 0;
    const uint64_t token = ++g_nextToken;
    tokens_.push_back(token);
    ++holds_;
    return token;
}

bool PL_CallLock::ReleaseHold(uint64_t token)
{
    std::lock_guard<std::mutex> lk(m_);
    if (token == 0)
        return false;
    for (size_t i = 0; i < tokens_.size(); ++i)
        if (tokens_[i] == token) {
            tokens_.erase(tokens_.begin() + static_cast<std::ptrdiff_t>(i));
            // The wake condition is the same as in Leave: only the last hold going, with no
            // entries left, can free the lock.
            if (--holds_ == 0 && FreeLocked() && waiters_)
                cv_.notify_all();
            return true;
        }
    return false;
}

void PL_CallLock::WaitFree(std::unique_lock<std::mutex> &lk)
{
    // The count lets Leave and ReleaseHold skip notify_all when nobody sleeps. notify_all is used
    // because every waiter rechecks FreeLocked itself.
    ++waiters_;
    cv_.wait(lk, [this] { return FreeLocked(); });
    --waiters_;
}

bool PL_CallLock::IsFree() const
{
    std::lock_guard<std::mutex> lk(m_);
    return FreeLocked();
}

bool PL_CallLock::OwnedByCaller() const
{
    std::lock_guard<std::mutex> lk(m_);
    return count_ > 0 && owner_ == std::this_thread::get_id();
}

uint32_t PL_CallLock::HoldCount() const
{
    std::lock_guard<std::mutex> lk(m_);
    return holds_;
}
