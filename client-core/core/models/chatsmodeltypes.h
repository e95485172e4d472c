#pragma once

#include <QMetaType>
#include <QtGlobal>

// Values of the chats interface that the chats model hands towards the
// controllers, beside the group-chat results of the server API.
namespace CoreApi {

enum ChatMemberRole : int {
    ChatMemberAdmin = 0,
    ChatMemberUser = 1,
    ChatMemberExcluded = 2,
    // Invited, not yet confirmed.
    ChatMemberPending = 3,
};

// What a draft holds besides its text.
enum ChatDraftType : qint32 {
    ChatDraftPlain = 0,
    ChatDraftEdit = 1,
    ChatDraftReply = 2,
};

// Delivered with a chat id; 0 carries the local id, the failures 0.
enum OpenSingleChatResult : int {
    OpenSingleChatOk = 0,
    OpenSingleChatServerRefused = 2,
    OpenSingleChatStorageFailed = 3,
};

enum GetChatResult : int {
    GetChatOk = 0,
    GetChatServerRefused = 1,
    GetChatNotJoinable = 2,
    GetChatAlreadyJoined = 3,
    GetChatNetworkError = 4,
    GetChatUnknownError = 5,
};

enum ChatByUrlResult : int {
    ChatByUrlOk = 0,
    ChatByUrlUnavailable = 2,
    ChatByUrlUnknownError = 3,
};

enum ChatCommentsInfoByUrlResult : int {
    ChatCommentsInfoOk = 0,
    ChatCommentsInfoUnavailable = 2,
    ChatCommentsInfoInvalidUrl = 3,
    ChatCommentsInfoNotAllowed = 4,
};

enum ChatJoinUrlResult : int {
    ChatJoinUrlOk = 0,
    ChatJoinUrlUnknownChat = 1,
    ChatJoinUrlServerError = 2,
};

// Who a message of a chat came from: 3 marks a service message.
enum MessageType : int {
    MessageReceived = 0,
    MessageSentFromThisDevice = 1,
    MessageSentFromOtherDevice = 2,
    MessageService = 3,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ChatMemberRole)
Q_DECLARE_METATYPE(CoreApi::OpenSingleChatResult)
Q_DECLARE_METATYPE(CoreApi::GetChatResult)
Q_DECLARE_METATYPE(CoreApi::ChatByUrlResult)
Q_DECLARE_METATYPE(CoreApi::ChatCommentsInfoByUrlResult)
Q_DECLARE_METATYPE(CoreApi::ChatJoinUrlResult)
Q_DECLARE_METATYPE(CoreApi::MessageType)
