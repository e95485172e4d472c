#pragma once

#include "core/components/delegate.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// Values of the messages interface that the messages model hands towards the
// chats controller.
namespace CoreApi {

enum GetChatMessagesResult : int {
    GetChatMessagesOk = 0,
    GetChatMessagesInvalidId = 1,
    GetChatMessagesNetworkError = 2,
    GetChatMessagesChatNotFoundOnServer = 3,
    GetChatMessagesCancelRequest = 4,
    GetChatMessagesErrorResultFromCache = 5,
    GetChatMessagesUnknownError = 6,
};

// Where a message stands among its chat's messages: enough for a scroll bar
// over the whole chat.
struct ChatMessagesPlace
{
    bool found = false;
    // The chat's messages dated after it.
    qint64 newer = 0;
    qint64 total = 0;
};

// A page of a chat's message ids, oldest first.
struct MessagesIdsResultV2
{
    GetChatMessagesResult result = GetChatMessagesOk;
    qint64 requestId = 0;
    // Index of the anchor message in messagesIds; -1 when it is not there.
    int anchorIndex = -1;
    QList<qint64> messagesIds;
    bool hasMoreBefore = false;
    bool hasMoreAfter = false;
};

enum ChatFirstUnreadMessageResultV2 : int {
    ChatFirstUnreadOk = 0,
    ChatFirstUnreadNone = 1,
    ChatFirstUnreadNoServerId = 2,
    ChatFirstUnreadFromCache = 3,
    ChatFirstUnreadFailed = 4,
};

// One message as the chats controller shows it.
struct MessageInfo
{
    qint64 messageId = 0;
    qint64 contactId = 0;
    qint64 chatId = 0;
    qint64 replyMessageId = 0;
    QString text;
    QByteArray textEntities;
    QDateTime dateTime;
    bool forwarded = false;
    bool groupChat = false;
    int kind = 0;
    QByteArray typeIdentifier;
    // Set by the chats controller from the type identifier and the chat.
    int mimeType = 0;
    int serviceMessageType = 0;
    int deliveryStatus = 3;
    int contentState = 4;
    qint64 progress = 0;
    QString contentFileName;
    qint64 contentFileSize = 0;
    bool pushed = false;
    bool pushedSilently = false;
    bool mentioned = false;
};

// One stored resize of an image message.
struct MessageImageResize
{
    int width = 0;
    int height = 0;
    int format = 0;
    QString path;
    int state = 0;
    qint64 downloadedSize = 0;
    qint64 downloadSize = 0;
};

// The notice of the device bot that another device of the account was
// authorized.
struct MessageNewDeviceInfo
{
    QString device;
    QString address;
    QString third;
    qint64 deviceId = 0;
};

}  // namespace CoreApi

using ChatMessagesResultDelegateV4 = Delegate<void(const CoreApi::MessagesIdsResultV2&)>;
using ChatFirstUnreadMessageDelegateV2 =
    Delegate<void(CoreApi::ChatFirstUnreadMessageResultV2, qint64 chatId, qint64 messageId)>;

Q_DECLARE_METATYPE(CoreApi::MessagesIdsResultV2)
Q_DECLARE_METATYPE(CoreApi::MessageInfo)
Q_DECLARE_METATYPE(CoreApi::MessageNewDeviceInfo)
