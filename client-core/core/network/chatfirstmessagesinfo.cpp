/*
 * Writes and reads the three fields in one shared order, so a change to either operator needs the
 * same change in the other.
 */
#include "core/network/chatfirstmessagesinfo.h"

#include "core/network/frontrecordstream.h"

QDataStream& operator<<(QDataStream& stream, const ChatFirstMessagesInfo& info)
{
    return stream << info.chatId << info.firstMessageId << info.firstServiceMessage;
}

QDataStream& operator>>(QDataStream& stream, ChatFirstMessagesInfo& info)
{
    return readFrontRecord(stream, [&info](FrontBodyReader& body) {
        info.chatId = body.readInt64();
        info.firstMessageId = body.readInt64();
        info.firstServiceMessage = body.readString();
    });
}
