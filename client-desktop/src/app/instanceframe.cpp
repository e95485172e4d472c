/*
 * Turns a message into a length-prefixed frame and back. Decoding keeps no state: the receiver
 * passes its whole buffer again after each read until the result is no longer Incomplete.
 */
#include "instanceframe.h"

#include <QtEndian>

QByteArray InstanceFrame::encode(const QString& message)
{
    const QByteArray payload = message.toUtf8();
    if (payload.size() > kMaxMessageBytes)
        return {};
    // An empty message still gives four zero bytes, so an empty result only means refusal. "é"
    // gives 00 00 00 02 C3 A9.
    QByteArray frame(kLengthBytes, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    return frame + payload;
}

InstanceFrame::Status InstanceFrame::decode(const QByteArray& bytes, QString* message, const char** reason)
{
    auto invalid = [reason](const char* why) {
        if (reason)
            *reason = why;
        return Status::Invalid;
    };
    if (bytes.size() < kLengthBytes)
        return Status::Incomplete;
    const quint32 length = qFromBigEndian<quint32>(bytes.constData());
    // Compared unsigned, before the cast to int: FF FF FF FF would otherwise become -1 and pass.
    if (length > quint32(kMaxMessageBytes))
        return invalid("announced length over the limit");
    const int total = kLengthBytes + int(length);
    if (bytes.size() < total)
        return Status::Incomplete;
    if (bytes.size() > total)
        return invalid("more bytes than announced");
    const QByteArray payload = bytes.mid(kLengthBytes);
    const QString text = QString::fromUtf8(payload);
    // fromUtf8 replaces what is not UTF-8; a replaced byte does not round-trip.
    if (text.toUtf8() != payload)
        return invalid("not UTF-8");
    if (message)
        *message = text;
    return Status::Complete;
}
