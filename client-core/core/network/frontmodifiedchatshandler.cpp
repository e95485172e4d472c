/*
 * Gathers the parts of a modified-chats answer and emits one signal once they are joined. Both
 * forms start with the result code; after it the fourth holds a byte array that is deserialized
 * separately, the sixth a counted list of items read straight from the payload. The opaque comes
 * from joinPacketParts, not from the joined bytes.
 */
#include "core/network/frontmodifiedchatshandler.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"
#include "core/network/modifiedchatsinfov6item.h"
#include "messenger/chatuserinfodata_v2.h"
#include "messenger/fieldkind.h"
#include "messenger/qdatastreamdeserializer.h"

#include <optional>

namespace {

// Every item of the sixth form holds at least this many bytes.
constexpr int kModifiedChatsV6ItemMinSize = 88;

// Null and unreadable lists both come back as nullopt, which keeps them apart from a list that is
// present but empty.
std::optional<QList<Messenger::ChatUserInfoData>> readModifiedChatInfos(const QByteArray& bytes)
{
    Messenger::QDataStreamDeserializer deserializer;
    std::optional<QList<Messenger::ChatUserInfoData>> chats;
    if (!deserializer.setData(bytes.constData(), bytes.size()) || !Messenger::readOptional(deserializer, nullptr, chats))
        return std::nullopt;
    return chats;
}

}  // namespace

QVector<quint16> FrontModifiedChatsHandler::commands() const
{
    return {ModifiedChatsV4Result, ModifiedChatsV6Result};
}

bool FrontModifiedChatsHandler::handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body)
{
    const bool v4 = command == ModifiedChatsV4Result;
    qCDebug(FrontendConnection::logCategory()).noquote()
        << connection.objectName()
        << (v4 ? "processGetModifiedChatsInfoV4Result" : "processGetModifiedChatsInfoV6Result");
    quint64 opaque = 0;
    QByteArray joined;
    // False means there is no joined answer to read; the packet is then judged only by whether its
    // part was read exactly.
    if (!connection.joinPacketParts(command, body, opaque, joined))
        return body.finishedExactly();

    // A joined answer that is cut short or runs on emits nothing: the
    // request then ends by its time-out rather than with a success it did
    // not get.
    FrontBodyReader payload(joined);
    const quint64 result = payload.readUInt64();
    if (v4) {
        const QByteArray list = payload.readByteArray();
        if (!payload.finishedExactly())
            return false;
        // From here the request counts as answered even if the inner list cannot be read; the
        // receiver then gets nullopt.
        connection.removeWatchDog(opaque);
        emit connection.callbackGetModifiedChatsInfoV4Result(opaque, result, readModifiedChatInfos(list));
        return true;
    }

    QList<ModifiedChatsInfoV6Item> items;
    // Three items, for example, need at least 3 * 88 = 264 bytes.
    const int count = payload.readCount(kModifiedChatsV6ItemMinSize);
    // Stops once an item fails to read; the check below then rejects the whole answer, including
    // the items read before it.
    for (int i = 0; i < count && payload.ok(); ++i) {
        ModifiedChatsInfoV6Item item;
        item.read(payload);
        items.append(item);
    }
    if (!payload.finishedExactly())
        return false;
    connection.removeWatchDog(opaque);
    emit connection.callbackGetModifiedChatsInfoV6Result(opaque, result, items);
    return true;
}
