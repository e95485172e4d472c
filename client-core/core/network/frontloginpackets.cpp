/*
 * Builds the outgoing packets of login and session continuation: a function begins a packet with
 * its command, streams the body fields in wire order and returns the finished bytes. The fields
 * carry no names, so order and width are all a reader has to go by. The two logins share one head
 * and then differ. Nothing is kept between calls.
 */
#include "core/network/frontloginpackets.h"

#include "core/network/frontpacketwriter.h"

namespace {

// Fields 1 to 9, common to both logins.
void writeLoginHead(QDataStream& stream, const FrontLoginFields& fields)
{
    // The casts fix how many bytes each number takes, so changing one shifts the fields after it.
    // Before deviceName come 4 + 1 + 2 + 1 = 8 bytes. The limit on the name counts bytes, not
    // characters.
    stream << qint32(fields.clientBuild) << qint8(fields.clientKind) << qint16(FrontLoginPackets::ProtocolVersion)
           << qint8(fields.clientOs) << fields.deviceName.left(FrontLoginPackets::MaxNameBytes)
           << qint8(fields.clientByte1) << qint8(fields.clientByte2) << fields.loginHash << qint64(fields.deviceHash);
}

}  // namespace

QByteArray FrontLoginPackets::languageCode(const QLocale& locale)
{
    return locale.name().toUtf8().left(2);
}

QByteArray FrontLoginPackets::passwordLogin(const FrontLoginFields& fields, quint64 opaque)
{
    FrontPacketWriter writer;
    writer.beginPacket(PasswordLoginCommand, 0);
    QDataStream& stream = writer.stream();
    writeLoginHead(stream, fields);
    // The cast of the opaque keeps its 64 bits unchanged. The language code fills two fields in a
    // row, so neither write can be dropped.
    stream << fields.deviceUniqueHash << fields.clientInfo.left(MaxNameBytes) << qint64(opaque) << fields.passwordProof
           << qint32(PasswordLoginFlags) << qint64(fields.clientSettingsHash) << fields.languageCode
           << fields.languageCode << fields.twoFACode;
    return writer.finishPacket();
}

QByteArray FrontLoginPackets::certificateLogin(const FrontLoginFields& fields, quint64 opaque)
{
    FrontPacketWriter writer;
    writer.beginPacket(CertificateLoginCommand, 0);
    QDataStream& stream = writer.stream();
    writeLoginHead(stream, fields);
    stream << fields.clientInfo << qint64(opaque) << qint64(fields.loginCertId) << fields.signature << qint32(0)
           << fields.localAddress << qint32(CertificateLoginFlags) << qint64(fields.clientSettingsHash)
           << fields.languageCode << fields.languageCode << qint32(fields.embeddedRequests.size());
    // The count written just before says how many command and body pairs follow; with no requests
    // it is 0 and the packet ends there. Each request arrives as a complete packet, so it is split
    // again before it is nested.
    for (const QByteArray& request : fields.embeddedRequests) {
        const FrontPacketWriter::Split split = FrontPacketWriter::splitPacket(request);
        stream << qint16(split.command) << split.body;
    }
    return writer.finishPacket();
}

QByteArray FrontLoginPackets::ownEncryptionCertificatesRequest(quint64 opaque, qint64 ownCertificatesHash)
{
    FrontPacketWriter writer;
    writer.beginPacket(OwnEncryptionCertificatesCommand, 0);
    writer.stream() << qint64(opaque) << qint64(ownCertificatesHash);
    return writer.finishPacket();
}

QByteArray FrontLoginPackets::modifiedChatsRequest(quint64 opaque, const QDateTime& timestamp)
{
    FrontPacketWriter writer;
    writer.beginPacket(ModifiedChatsCommand, 0);
    writer.stream() << qint64(opaque) << timestamp << qint32(1);
    return writer.finishPacket();
}

QByteArray FrontLoginPackets::contentCertificateRequest(quint64 opaque)
{
    return FrontPacketWriter::opaqueOnlyPacket(ContentCertificateCommand, opaque);
}

QByteArray FrontLoginPackets::unreadServiceMessagesRequest(quint64 opaque)
{
    return FrontPacketWriter::opaqueOnlyPacket(UnreadServiceMessagesCommand, opaque);
}

QByteArray FrontLoginPackets::continueSession(quint64 opaque, const QByteArray& sessionId)
{
    FrontPacketWriter writer;
    writer.beginPacket(ContinueSessionCommand, 0);
    writer.stream() << qint64(opaque) << sessionId;
    return writer.finishPacket();
}

QByteArray FrontLoginPackets::continueSessionV2(qint32 clientBuild, quint8 clientKind, quint8 clientOs,
                                                quint64 opaque, const QByteArray& sessionId)
{
    FrontPacketWriter writer;
    writer.beginPacket(ContinueSessionV2Command, 0);
    // Build, kind and OS put 4 + 1 + 1 = 6 bytes ahead of the opaque, which comes first in
    // continueSession, so each layout must stay with its own command.
    writer.stream() << qint32(clientBuild) << qint8(clientKind) << qint8(clientOs) << qint64(opaque) << sessionId;
    return writer.finishPacket();
}

QByteArray FrontLoginPackets::deviceDeletedConfirmation()
{
    FrontPacketWriter writer;
    // No field is streamed: the command alone is the message.
    writer.beginPacket(DeviceDeletedConfirmationCommand, 0);
    return writer.finishPacket();
}
