#pragma once

#include <cstring>

// Joins the one or two regions a ring read handed out.
inline void copyRingRegions(void* destination, const char* first, int firstLength, const char* second,
                            int secondLength)
{
    char* target = static_cast<char*>(destination);
    if (first && firstLength > 0)
        std::memcpy(target, first, static_cast<size_t>(firstLength));
    if (second && secondLength > 0)
        std::memcpy(target + firstLength, second, static_cast<size_t>(secondLength));
}

// A ring's read of `bytes` copied into `destination`; false (nothing copied,
// nothing consumed) when the ring holds fewer.
template <typename Ring>
bool readRingInto(Ring& ring, void* destination, int bytes)
{
    const char* first;
    const char* second;
    int firstLength;
    int secondLength;
    ring.read(bytes, &first, &firstLength, &second, &secondLength);
    if (!first)
        return false;
    copyRingRegions(destination, first, firstLength, second, secondLength);
    return true;
}
