/*
 * A chat's summary is read field by field from a front-server record, in exactly the order of the
 * calls in read(). The last message's files stay an undecoded byte array at that point and are
 * parsed only when lastMessageFileList() is called, so a damaged file list does not prevent the
 * chat itself from being read.
 */
#include "core/network/modifiedchatsinfov6item.h"

#include "core/network/frontrecordstream.h"
#include "messenger/qdatastreamdeserializer.h"
#include "messenger/recordserialization.h"

void ModifiedChatsInfoV6Item::read(FrontBodyReader& body)
{
    chatId = body.readInt64();
    lastReadMessageId = body.readInt64();
    unreadMessageCount = body.readInt32();
    flag1 = body.readBool();
    flag2 = body.readBool();
    firstMessageId = body.readInt64();
    firstServiceMessageId = body.readByteArray();
    lastServiceMessageId = body.readByteArray();
    lastMessageId = body.readInt64();
    lastMessageSerializedData = body.readByteArray();
    lastMessageCreated = body.readDateTime();
    lastMessageSecretChat = body.readBool();
    lastMessageSenderLoginHash = body.readByteArray();
    lastMessageSenderDeviceHash = body.readInt64();
    lastMessageFiles = body.readByteArray();
    unreadMentionCount = body.readInt32();
    // As a Qt container: a failed read empties the list.
    unreadMentionMessageIds.clear();
    const int count = body.readCount(8);
    for (int i = 0; i < count; ++i)
        unreadMentionMessageIds.append(body.readInt64());
    // If the third of five ids cannot be read, the list ends up empty rather than holding two good
    // ids and made-up ones.
    if (!body.ok())
        unreadMentionMessageIds.clear();
}

// An empty list means the message has no files; nullopt means the stored bytes could not be
// decoded. Callers must keep the two apart.
std::optional<Messenger::FileList> ModifiedChatsInfoV6Item::lastMessageFileList() const
{
    Messenger::FileList files;
    if (lastMessageFiles.isEmpty())
        return files;
    FrontBodyReader body(lastMessageFiles);
    const int count = body.readCount(4);
    for (int i = 0; i < count; ++i) {
        // Each file is a byte array of its own with a fresh deserializer, and a single bad record
        // rejects the whole list.
        const QByteArray record = body.readByteArray();
        Messenger::QDataStreamDeserializer deserializer;
        Messenger::FileData file;
        if (!body.ok() || !deserializer.setData(record.constData(), record.size())
            || !Messenger::readSerializedData(deserializer, nullptr, file))
            return std::nullopt;
        files.append(file);
    }
    // Bytes left over after the announced number of files also count as damage.
    if (!body.finishedExactly())
        return std::nullopt;
    return files;
}

QDataStream& operator>>(QDataStream& stream, ModifiedChatsInfoV6Item& item)
{
    return readFrontRecord(stream, [&item](FrontBodyReader& body) { item.read(body); });
}
