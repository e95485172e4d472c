/*
 * Forwards each hash to a library, Abseil for 64 bits and farmhash for 128, and repacks the wide
 * result as low and high halves.
 */
#include "cityhash.h"

#include <absl/hash/internal/city.h>
#include <farmhash.h>

uint64_t cityHash64(const char* data, size_t length)
{
    return absl::hash_internal::CityHash64(data, length);
}

CityHash128Value cityHash128(const char* data, size_t length)
{
    // farmhash's fingerprint is frozen at CityHash128 1.1.
    const util::uint128_t value = util::Fingerprint128(data, length);
    return CityHash128Value{util::Uint128Low64(value), util::Uint128High64(value)};
}
