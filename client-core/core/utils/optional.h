/*
 * Holds a value beside a presence flag, with the value always constructed, so T must be
 * default-constructible.
 */
#pragma once

#include <QMetaType>

#include <utility>

namespace utility {

// The core's optional value: a presence flag, then the value. An empty one
// holds a default-constructed value.
template <typename T>
class optional
{
public:
    optional() = default;
    optional(const T& value)
        : present_(true)
        , value_(value)
    {
    }
    optional(T&& value)
        : present_(true)
        , value_(std::move(value))
    {
    }

    bool has_value() const { return present_; }
    explicit operator bool() const { return present_; }

    // None of the accessors checks presence: on an empty optional they give the default value
    // rather than throw, and writing through them does not make it present.
    const T& value() const { return value_; }
    T& value() { return value_; }
    const T& operator*() const { return value_; }
    T& operator*() { return value_; }
    const T* operator->() const { return &value_; }
    T* operator->() { return &value_; }

    template <typename U>
    T value_or(U&& fallback) const
    {
        return present_ ? value_ : static_cast<T>(std::forward<U>(fallback));
    }

    void reset()
    {
        present_ = false;
        // Drops what the old value held at once.
        value_ = T();
    }

    friend bool operator==(const optional& a, const optional& b)
    {
        // Two empty ones are equal whatever their values hold.
        return a.present_ == b.present_ && (!a.present_ || a.value_ == b.value_);
    }
    friend bool operator!=(const optional& a, const optional& b) { return !(a == b); }

private:
    bool present_ = false;
    T value_{};
};

}  // namespace utility
