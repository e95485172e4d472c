/*
 * Serialises the contact requests with QDataStream, where the order and the width of the streamed
 * values are the wire format. Direct requests become whole packets through
 * FrontStreamedPacket::packet(), while the two payload methods return bare bytes that carry
 * neither command nor opaque.
 */
#include "core/network/frontcontactpackets.h"

#include "core/network/frontstreambytes.h"
#include "core/network/frontstreamedpacket.h"

QByteArray FrontContactPackets::withLoginHash(quint16 command, quint64 opaque, const QByteArray& loginHash)
{
    return FrontStreamedPacket::packet(command, [&](QDataStream& s) { s << qint64(opaque) << loginHash; });
}

QByteArray FrontContactPackets::getContactList(quint64 opaque, quint64 lastUpdateTimestamp)
{
    return FrontStreamedPacket::packet(GetContactListCommand,
                                       [&](QDataStream& s) { s << qint64(opaque) << qint64(lastUpdateTimestamp); });
}

QByteArray FrontContactPackets::importContacts(const ImportContactsSessionRequestNetworkData& data)
{
    return FrontStreamedPacket::packet(ImportContactsCommand, [&data](QDataStream& s) {
        // The casts fix the width of each field: the part count and number take one signed byte
        // each, up to 127, and the contact counts take eight.
        s << qint64(data.opaque) << qint64(data.sessionId) << qint8(data.partsCount) << qint8(data.partNumber)
          << qint64(data.contactsCount) << qint64(data.normalizedPhonesCount) << data.hashList << data.phoneList
          << data.textList1 << data.textList2;
    });
}

QByteArray FrontContactPackets::setUserVCardPayload(const QByteArray& vCard, const QByteArray& encodedAvatar,
                                                    const QByteArrayList& contactsHashes)
{
    return frontStreamBytes([&](QDataStream& s) {
        // The hashes follow without lengths of their own, so the count is all that tells the
        // receiver how many there are, and they must share one size. Three hashes of 32 bytes take
        // 4 + 96 bytes.
        s << vCard << encodedAvatar << qint32(contactsHashes.size());
        for (const QByteArray& hash : contactsHashes)
            s.writeRawData(hash.constData(), hash.size());
    });
}

QByteArray FrontContactPackets::saveContactVCardPayload(const QByteArray& loginHash, const QByteArray& vCard,
                                                        const QByteArray& encodedAvatar)
{
    return frontStreamBytes([&](QDataStream& s) { s << loginHash << vCard << encodedAvatar; });
}
