#pragma once

#include <QByteArray>
#include <QDataStream>

// Bytes written as the front protocol writes its fields (big-endian, stream
// version 16): the payloads of large requests, and request rows kept until
// the server has answered.
template <typename Write>
QByteArray frontStreamBytes(Write write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_4);
    stream.setByteOrder(QDataStream::BigEndian);
    write(stream);
    return bytes;
}
