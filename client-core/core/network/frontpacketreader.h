#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>

class QIODevice;

// Cuts the front server's byte stream into packets. A header is consumed as
// soon as its four bytes are there; its body is taken once it is complete, so
// nothing is ever buffered beyond what the device holds and one body is at
// most 65535 bytes.
class FrontPacketReader
{
public:
    using PacketHandler = std::function<void(quint16 command, const QByteArray& body)>;

    // Dispatches every complete packet available on the device, in order.
    void readAvailable(QIODevice* device, const PacketHandler& handler);
    // A new connection starts with no header pending.
    void reset() { pendingLength_ = 0; }

    qint16 pendingCommand() const { return pendingCommand_; }
    qint16 pendingLength() const { return pendingLength_; }

private:
    qint16 pendingCommand_ = 0;
    qint16 pendingLength_ = 0;
};
