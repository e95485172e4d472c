#pragma once

#include <mutex>
#include <unordered_map>

// One-time set-up per kind of request, made on the first request of the kind
// and kept for the owner's lifetime.
class LazyCallHolder
{
protected:
    template <typename Setup>
    void callOnce(int key, Setup&& setup)
    {
        std::call_once(onceFlags_[key], std::forward<Setup>(setup));
    }

private:
    std::unordered_map<int, std::once_flag> onceFlags_;
};
