#pragma once

#include <QBuffer>
#include <QByteArray>

// A device whose content grows as bytes "arrive", like a socket's read buffer.
class ArrivingBytes
{
public:
    ArrivingBytes() { buffer_.open(QIODevice::ReadWrite); }
    void arrive(const QByteArray& bytes)
    {
        const qint64 readPosition = buffer_.pos();
        buffer_.seek(buffer_.size());
        buffer_.write(bytes);
        buffer_.seek(readPosition);
    }
    QIODevice* device() { return &buffer_; }

private:
    QBuffer buffer_;
};
