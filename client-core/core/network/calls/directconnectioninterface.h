#pragma once

#include <QByteArray>

// What the call context uses of a peer-to-peer UDP path.
class DirectConnectionInterface
{
public:
    virtual ~DirectConnectionInterface() = default;
    // 0: not established, 1: the public path, 2: the local path.
    virtual int established() const = 0;
    // Bytes written; 0 before a path is established.
    virtual qint64 send(const QByteArray& datagram) = 0;
};
