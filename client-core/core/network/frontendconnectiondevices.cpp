// The device family of the front connection: the account's devices, push
// tokens and messaging error reports.

#include "core/network/frontendconnection.h"

#include "core/api/messagingerrorjson.h"
#include "core/network/frontpacketwriter.h"

#define DEVICE_REQUEST_LOG qCDebug(lcFrontendConnection).noquote() << objectName()

namespace {

constexpr quint16 kDeviceListCommand = 0x0825;
constexpr quint16 kDeviceNameCommand = 0x0824;
constexpr quint16 kDeviceRemoveCommand = 0x0826;
constexpr quint16 kDeviceTokenV2Command = 0x0B5B;
constexpr quint16 kDeviceVoipTokenCommand = 0x090F;
constexpr quint16 kDeviceErrorInfoCommand = 0x0A14;
// A limit in bytes, not in characters. A name of one Latin letter and 64 two-byte letters has 129
// bytes; the cut keeps 128, so the last letter loses its second byte.
constexpr int kDeviceNameMaxBytes = 128;

}  // namespace

void FrontendConnection::sendGetDeviceList(quint64 opaqueData)
{
    // Q_FUNC_INFO gives the request its name, so it has to be expanded in the method itself;
    // inside a lambda it would name the lambda.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, QString::fromLatin1(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackDeviceList))
        return;
    writePacket(FrontPacketWriter::opaqueOnlyPacket(kDeviceListCommand, opaqueData));
}

void FrontendConnection::sendUpdateCurrentDeviceName(quint64 opaqueData, const QByteArray& newDeviceName)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, QString::fromLatin1(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackCurrentDeviceNameUpdatedWithResult))
        return;
    FrontPacketWriter writer;
    writer.beginPacket(kDeviceNameCommand);
    // Cut by bytes, as the server takes it: a character across the limit is cut too.
    writer.stream() << qint64(opaqueData) << newDeviceName.left(kDeviceNameMaxBytes);
    writePacket(writer.finishPacket());
}

// Both parameters are 64-bit integers and convert into each other silently, so swapped arguments
// would compile. The opaque comes second here, unlike in the other device requests.
void FrontendConnection::sendRemoveDevice(qint64 devHash, quint64 opaqueData)
{
    DEVICE_REQUEST_LOG << "FrontendConnection::sendRemoveDevice opaque:" << opaqueData << "devHash:" << devHash;
    // A reporter of its own, so that a local failure states 0 removed rows, while the server's
    // answer states one.
    const auto report = [this](quint64 opaque, quint64 result) { emit callbackDeviceRemoved(opaque, result, 0); };
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, QString::fromLatin1(Q_FUNC_INFO),
                      report))
        return;
    FrontPacketWriter writer;
    // The 16 equals the size of the two integers written below, 8 + 8 bytes, so another field
    // would change that sum.
    writer.beginPacket(kDeviceRemoveCommand, 16);
    writer.stream() << qint64(opaqueData) << qint64(devHash);
    writePacket(writer.finishPacket());
}

void FrontendConnection::sendSaveDeviceTokenV2(quint64 opaqueData, EPushTokenType tokenType, const QByteArray& token,
                                               qint64 salt)
{
    // No answer comes for it: the watchdog ends it with a time-out or a drop.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, QString::fromLatin1(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackSaveTokenV2Result))
        return;
    FrontPacketWriter writer;
    writer.beginPacket(kDeviceTokenV2Command);
    // The stream writes as many bytes as the type has, so the casts fix the layout: 8 for the
    // opaque, 1 for the token type, then the token with its length, then 8 for the salt. Dropping
    // a cast could shift the fields after it.
    writer.stream() << qint64(opaqueData) << qint8(tokenType) << token << qint64(salt);
    writePacket(writer.finishPacket());
}

void FrontendConnection::sendSaveAppleVoipToken(quint64 opaqueData, const QByteArray& tokenAppleVoip, qint64 salt)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, QString::fromLatin1(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackSaveAppleVoipTokenResult))
        return;
    FrontPacketWriter writer;
    writer.beginPacket(kDeviceVoipTokenCommand);
    // The same layout as in sendSaveDeviceTokenV2 but without the type byte, since the command
    // itself names the kind of token.
    writer.stream() << qint64(opaqueData) << tokenAppleVoip << qint64(salt);
    writePacket(writer.finishPacket());
}

void FrontendConnection::sendMessagingErrorInfo(quint64 opaqueData, const MessagingErrorInfo& info)
{
    DEVICE_REQUEST_LOG << "sendMessagingErrorInfo" << info;
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, QString::fromLatin1(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackSendMessagingErrorInfoResult))
        return;
    // The payload is built apart from any packet, because sendPartialPacket takes the command and
    // the opaque as separate arguments.
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    // The version is set before the first write, since it decides how Qt types are encoded.
    stream.setVersion(FrontPacketWriter::kStreamVersion);
    stream << makeMessagingErrorJson(info);
    // A refused payload has its watchdog removed by the sender.
    if (!sendPartialPacket(opaqueData, kDeviceErrorInfoCommand, payload))
        emit callbackSendMessagingErrorInfoResult(opaqueData, LocalResultTooLarge);
}

#undef DEVICE_REQUEST_LOG
