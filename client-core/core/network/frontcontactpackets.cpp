#include "core/network/frontcontactpackets.h"

#include "core/network/frontpacketwriter.h"

#include <QDataStream>
#include <QtEndian>


namespace {

// The body written first, so that one too large for its length field is
// refused instead of framed with a wrong length.
QByteArray contactPacketOf(quint16 command, const std::function<void(QDataStream&)>& writeBody)
{
    const QByteArray body = FrontContactPackets::streamed(writeBody);
    if (body.size() > 0xFFFF)
        return QByteArray();
    QByteArray packet(FrontPacketWriter::kHeaderSize, Qt::Uninitialized);
    qToBigEndian<quint16>(command, packet.data());
    qToBigEndian<quint16>(quint16(body.size()), packet.data() + 2);
    return packet + body;
}

}  // namespace

QByteArray FrontContactPackets::streamed(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(FrontPacketWriter::kStreamVersion);
    write(stream);
    return bytes;
}

QByteArray FrontContactPackets::opaqueOnly(quint16 command, quint64 opaque)
{
    return contactPacketOf(command, [opaque](QDataStream& s) { s << qint64(opaque); });
}

QByteArray FrontContactPackets::withLoginHash(quint16 command, quint64 opaque, const QByteArray& loginHash)
{
    return contactPacketOf(command, [&](QDataStream& s) { s << qint64(opaque) << loginHash; });
}

QByteArray FrontContactPackets::getContactList(quint64 opaque, quint64 lastUpdateTimestamp)
{
    return contactPacketOf(GetContactListCommand,
                           [&](QDataStream& s) { s << qint64(opaque) << qint64(lastUpdateTimestamp); });
}

QByteArray FrontContactPackets::importContacts(const ImportContactsSessionRequestNetworkData& data)
{
    return contactPacketOf(ImportContactsCommand, [&data](QDataStream& s) {
        s << qint64(data.opaque) << qint64(data.sessionId) << qint8(data.partsCount) << qint8(data.partNumber)
          << qint64(data.contactsCount) << qint64(data.normalizedPhonesCount) << data.hashList << data.phoneList
          << data.textList1 << data.textList2;
    });
}

QByteArray FrontContactPackets::setUserVCardPayload(const QByteArray& vCard, const QByteArray& encodedAvatar,
                                                    const QByteArrayList& contactsHashes)
{
    return streamed([&](QDataStream& s) {
        s << vCard << encodedAvatar << qint32(contactsHashes.size());
        for (const QByteArray& hash : contactsHashes)
            s.writeRawData(hash.constData(), hash.size());
    });
}

QByteArray FrontContactPackets::saveContactVCardPayload(const QByteArray& loginHash, const QByteArray& vCard,
                                                        const QByteArray& encodedAvatar)
{
    return streamed([&](QDataStream& s) { s << loginHash << vCard << encodedAvatar; });
}
