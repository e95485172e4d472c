#pragma once

#include <atomic>

// Keeps a process-wide pointer to the live instance of T, if any: set when an
// instance is constructed, cleared when it is destroyed. Readers must cope
// with its absence.
template <typename T>
class MaybeSingleton
{
public:
    static T* instance() { return instance_.load(std::memory_order_acquire); }

    MaybeSingleton(const MaybeSingleton&) = delete;
    MaybeSingleton& operator=(const MaybeSingleton&) = delete;

protected:
    MaybeSingleton() { instance_.store(static_cast<T*>(this), std::memory_order_release); }
    ~MaybeSingleton() { clearInstance(); }

    // For a destructor that must stop being reachable before it tears down.
    void clearInstance()
    {
        T* self = static_cast<T*>(this);
        instance_.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    }

private:
    static inline std::atomic<T*> instance_{nullptr};
};
