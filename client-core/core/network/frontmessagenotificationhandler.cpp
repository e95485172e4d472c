/*
 * Turns the announcement of a chat message into one callbackChatMessageNotification signal. A
 * one-packet announcement is read straight from the body; one in parts goes through the
 * connection's joinPacketParts first, and the joined bytes then take the same readPayload path. No
 * watchdog is involved.
 */
#include "core/network/frontmessagenotificationhandler.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"
#include "messenger/fieldkind.h"
#include "messenger/filedata_v1.h"
#include "messenger/qdatastreamdeserializer.h"

#include <optional>

QVector<quint16> FrontMessageNotificationHandler::commands() const
{
    return {MessageNotification, MessageNotificationInParts};
}

// On false, chatId and message may already be partly filled, so callers must drop them. The file
// list is decoded only after the outer fields are known to fit.
bool FrontMessageNotificationHandler::readPayload(FrontBodyReader& body, qint64* chatId,
                                                  GetChatMessagesRawResult::MessageData* message)
{
    *chatId = body.readInt64();
    message->messageId = body.readInt64();
    message->created = body.readDateTime();
    message->serializedMessageData = body.readByteArray();
    message->senderLoginHash = body.readByteArray();
    message->senderDeviceHash = body.readInt64();
    message->secretChat = body.readBool();
    message->serviceMessageId = body.readByteArray();
    const QByteArray files = body.readByteArray();
    if (!body.finishedExactly())
        return false;
    message->files = readFileList(files);
    return true;
}

QList<QPair<QByteArray, qint64>> FrontMessageNotificationHandler::readFileList(const QByteArray& bytes)
{
    QList<QPair<QByteArray, qint64>> files;
    Messenger::QDataStreamDeserializer deserializer;
    std::optional<Messenger::FileList> list;
    // A null list and an unreadable one look the same to the caller, and the message is still
    // announced, only without files.
    if (!deserializer.setData(bytes.constData(), bytes.size())
        || !Messenger::readOptional(deserializer, nullptr, list) || !list)
        return files;
    for (const Messenger::FileData& file : *list)
        files.append({file.url, file.size});
    return files;
}

bool FrontMessageNotificationHandler::handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body)
{
    QByteArray joined;
    // Points at the body or at the joined reader. That reader and its bytes are declared out here
    // so that they live until readPayload is done.
    FrontBodyReader* payload = &body;
    std::optional<FrontBodyReader> joinedReader;
    if (command == MessageNotificationInParts) {
        quint64 opaque = 0;
        // Without a joined message there is nothing to announce; the packet still counts as
        // handled if its part was read exactly.
        if (!connection.joinPacketParts(MessageNotification, body, opaque, joined))
            return body.finishedExactly();
        qCDebug(FrontendConnection::logCategory()).noquote()
            << connection.objectName() << "processMessageNotificationV2" << "opaque:" << QString::number(opaque, 16);
        joinedReader.emplace(joined);
        payload = &*joinedReader;
    }

    qint64 chatId = 0;
    GetChatMessagesRawResult::MessageData message;
    if (!readPayload(*payload, &chatId, &message))
        return false;
    qCDebug(FrontendConnection::logCategory()).noquote()
        << connection.objectName() << "processMessageNotification" << "chatid:" << chatId
        << "messageId:" << message.messageId << "serviceMessageId:" << message.serviceMessageId;
    emit connection.callbackChatMessageNotification(chatId, message);
    return true;
}
