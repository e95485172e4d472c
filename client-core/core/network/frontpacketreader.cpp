/*
 * Loops over header, body and handler call until the device runs short. A header whose body is
 * incomplete stays in the pending fields, and the next call resumes from there.
 */
#include "core/network/frontpacketreader.h"

#include "core/network/frontpacketwriter.h"

#include <QDataStream>
#include <QIODevice>

void FrontPacketReader::readAvailable(QIODevice* device, const PacketHandler& handler)
{
    for (;;) {
        if (pendingLength_ == 0) {
            if (device->bytesAvailable() < FrontPacketWriter::kHeaderSize)
                return;
            QByteArray header = device->read(FrontPacketWriter::kHeaderSize);
            QDataStream stream(header);
            stream.setVersion(FrontPacketWriter::kStreamVersion);
            stream >> pendingCommand_ >> pendingLength_;
        }
        // The field is signed but means an unsigned length: a stored -536 stands for 65000 bytes.
        const qint64 length = quint16(pendingLength_);
        // An empty body passes at once, so a zero pendingLength_ always means that no header is
        // waiting.
        if (device->bytesAvailable() < length)
            return;
        QByteArray body;
        if (length != 0)
            body = device->read(length);
        const quint16 command = quint16(pendingCommand_);
        // Cleared before the handler runs, so a handler that calls back into this reader finds it
        // at a packet boundary.
        pendingLength_ = 0;
        if (handler)
            handler(command, body);
    }
}
