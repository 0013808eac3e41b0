#include "plat/plat_lock.h"

#include <new>

PlatMutex* plat_mutex_new() { return new (std::nothrow) PlatMutex; }
void plat_mutex_free(PlatMutex* mx) { delete mx; }
void plat_mutex_lock(PlatMutex* mx) { mx->m.lock(); }
bool plat_mutex_trylock(PlatMutex* mx) { return mx->m.try_lock(); }
void plat_mutex_unlock(PlatMutex* mx) { mx->m.unlock(); }

PlatXLock* plat_xlock_new() { return new (std::nothrow) PlatXLock; }
void plat_xlock_free(PlatXLock* lk) { delete lk; }

void PlatXLock::lock()
{
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lk(m_);
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return;
    }
    cv_.wait(lk, [this] { return depth_ == 0; });
    owner_ = self;
    depth_ = 1;
}

void PlatXLock::lock_unowned()
{
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [this] { return depth_ == 0; });
    owner_ = std::thread::id();
    depth_ = 1;
}

bool PlatXLock::try_lock()
{
    const auto self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lk(m_);
    if (depth_ > 0 && owner_ != self) return false;
    owner_ = self;
    ++depth_;
    return true;
}

void PlatXLock::unlock()
{
    {
        std::lock_guard<std::mutex> lk(m_);
        if (depth_ == 0) return;
        if (--depth_ > 0) return;
        owner_ = std::thread::id();
    }
    cv_.notify_one();
}

bool PlatXLock::held() const
{
    std::lock_guard<std::mutex> lk(m_);
    return depth_ > 0;
}
