#pragma once

#include <QtGlobal>

#include <limits>
#include <type_traits>

namespace Messenger {

// Stores a JSON integer (its 64 bits, and whether it is an unsigned value
// beyond the signed 64-bit range) into a narrower type when it fits. 64-bit
// targets take the bits as they are.
template <typename T>
bool storeJsonInteger(qint64 bits, bool aboveInt64, T& value)
{
    static_assert(std::is_integral<T>::value, "integers only");
    if (sizeof(T) < sizeof(qint64)) {
        if (aboveInt64 || bits < qint64(std::numeric_limits<T>::min()) || bits > qint64(std::numeric_limits<T>::max()))
            return false;
    }
    value = T(bits);
    return true;
}

}  // namespace Messenger
