#pragma once

#include "support/fuzzinput.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// The input of a target with several readers: the first byte picks the
// reader, which gets the rest.
using FuzzReader = void (*)(const QByteArray& bytes);

template <size_t Count>
void runSelectedFuzzReader(const uint8_t* data, size_t size, const FuzzReader (&readers)[Count])
{
    FuzzInput input(data, size);
    const size_t reader = input.takeByte() % Count;
    readers[reader](input.rest());
}
