/*
 * Slices a payload into queue entries that repeat the opaque and command.
 */
#include "core/network/frontpayloadsplitter.h"

bool FrontPayloadSplitter::split(quint64 opaque, quint16 command, const QByteArray& payload,
                                 QList<QueuedPacketPart>* parts)
{
    parts->clear();
    const int size = payload.size();
    // 64999 bytes go out as a single part; exactly 65000 enter the loop and give one part with
    // index 127.
    if (size < kPartSize) {
        parts->append({opaque, command, kSinglePart, payload});
        return true;
    }
    // The limit is 127 * 65000, so the longest accepted payload has parts 0 to 125 and then 127,
    // and no running index collides with the last-part mark.
    if (size >= kMaxPayloadSize)
        return false;
    int index = 0;
    for (int offset = 0; offset < size; offset += kPartSize, ++index) {
        const int sliceSize = qMin(kPartSize, size - offset);
        const bool last = offset + sliceSize == size;
        parts->append({opaque, command, last ? kLastPart : index, payload.mid(offset, sliceSize)});
    }
    return true;
}
