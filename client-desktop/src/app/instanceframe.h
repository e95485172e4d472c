#pragma once

#include <QByteArray>
#include <QString>

// The wire form of one message between two processes of one profile: the
// UTF-8 length as a 32-bit big-endian integer, at most kMaxMessageBytes, then
// the UTF-8 bytes. Nothing follows it on its connection.
class InstanceFrame
{
public:
    static constexpr int kMaxMessageBytes = 8192;
    static constexpr int kLengthBytes = 4;
    static constexpr int kMaxFrameBytes = kLengthBytes + kMaxMessageBytes;

    enum class Status { Incomplete, Complete, Invalid };

    // Empty when the message is over the limit.
    static QByteArray encode(const QString& message);

    // Everything a connection has sent so far. Complete (with the message)
    // only for exactly one whole frame of valid UTF-8; Invalid for a length
    // over the limit, bytes beyond the frame or invalid UTF-8, with the reason.
    static Status decode(const QByteArray& bytes, QString* message, const char** reason = nullptr);
};
