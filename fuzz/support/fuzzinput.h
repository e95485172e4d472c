#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// The fuzzer's bytes, with a selector taken from the front: targets that
// exercise several readers pick one per input, so each reader's inputs stay
// apart in the corpus.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size)
        : bytes_(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)))
    {
    }

    // The next byte, or 0 when none is left.
    quint8 takeByte()
    {
        if (position_ >= bytes_.size())
            return 0;
        return quint8(bytes_.at(position_++));
    }
    // A deep copy of the rest: readers may keep what they are given.
    QByteArray rest() const { return QByteArray(bytes_.constData() + position_, bytes_.size() - position_); }

private:
    QByteArray bytes_;
    int position_ = 0;
};
