#pragma once

#include <QByteArray>
#include <QString>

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
    // The rest as text: UTF-8 for an even selector, UTF-16 for an odd one
    // (so that lone surrogates and format characters come).
    QString restAsText(quint8 selector) const
    {
        const QByteArray bytes = rest();
        return (selector & 1)
            ? QString::fromUtf16(reinterpret_cast<const ushort*>(bytes.constData()), bytes.size() / 2)
            : QString::fromUtf8(bytes);
    }

private:
    QByteArray bytes_;
    int position_ = 0;
};
