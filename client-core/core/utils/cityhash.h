#pragma once

#include <cstddef>
#include <cstdint>

// CityHash version 1.1. Container page tags depend on these exact values, so
// only implementations that reproduce 1.1 bit for bit may stand behind them.
struct CityHash128Value
{
    uint64_t low = 0;
    uint64_t high = 0;
};

uint64_t cityHash64(const char* data, size_t length);
CityHash128Value cityHash128(const char* data, size_t length);
