/*
 * Numbers the outcomes of chat operations and declares them to Qt's meta-type system, so that they
 * can be held in a QVariant. Zero is success in each result enum, but failures are numbered per
 * enum: an unknown error is 1 for a new chat, 3 for an update and 4 for a member update. A value
 * must therefore not be cast from one enum to another.
 */
#pragma once

#include <QMetaType>
#include <QtGlobal>

// Results and values of the chats interface that the core hands towards the
// desktop.
namespace CoreApi {

enum NewChatResult : int {
    NewChatOk = 0,
    NewChatUnknownError = 1,
    NewChatNetworkError = 2,
    NewChatUnacceptableGroupName = 3,
    NewChatAvatarOversize = 4,
};

enum UpdateChatResult : int {
    UpdateChatOk = 0,
    UpdateChatInvalidId = 1,
    UpdateChatInsufficientPrivileges = 2,
    UpdateChatUnknownError = 3,
    UpdateChatNetworkError = 4,
    UpdateChatRequestInProgress = 5,
};

// The numbers skip 2 and 6, so they have to stay explicit. Insufficient privileges is 3 here but 2
// in UpdateChatResult.
enum UpdateChatMembersResult : int {
    UpdateChatMembersOk = 0,
    UpdateChatMembersInvalidId = 1,
    UpdateChatMembersInsufficientPrivileges = 3,
    UpdateChatMembersUnknownError = 4,
    UpdateChatMembersNetworkError = 5,
    UpdateChatMembersNotForSingleChat = 7,
};

// Scoped, as the enums below reuse names such as Ok and InvalidId, which would clash in the
// namespace otherwise.
enum class CloseChatResult : int {
    Ok = 0,
    InvalidId = 1,
    InsufficientPrivileges = 2,
    UnknownError = 3,
    NetworkError = 4,
    NotForSingleChat = 5,
};

// Differs from CloseChatResult only at 2, which here means the last admin.
enum class LeaveChatResult : int {
    Ok = 0,
    InvalidId = 1,
    LastAdminError = 2,
    UnknownError = 3,
    NetworkError = 4,
    NotForSingleChat = 5,
};

enum class SetAdminResult : int {
    Ok = 0,
    InvalidChatId = 1,
    InvalidContactId = 2,
    InsufficientPrivileges = 3,
    WrongCurrentRole = 4,
    UnknownError = 5,
    NetworkError = 6,
    Pending = 7,
    NotForSingleChat = 8,
};

enum class DeleteChatResult : int {
    Ok = 0,
    InvalidId = 1,
    UnknownError = 2,
};

enum ChatScreenshonTakenResult : int {
    ChatScreenshotTakenOk = 0,
    ChatScreenshotTakenFailed = 1,
    ChatScreenshotTakenNetworkError = 2,
};

// A typing or other activity of a chat member; the value travels on the wire
// as 16 bits and is passed on unchanged.
enum ChatActivity : quint16 {};

}  // namespace CoreApi

// The macro specialises a global template, so it must stand outside the namespace and use
// qualified names.
Q_DECLARE_METATYPE(CoreApi::NewChatResult)
Q_DECLARE_METATYPE(CoreApi::UpdateChatResult)
Q_DECLARE_METATYPE(CoreApi::UpdateChatMembersResult)
Q_DECLARE_METATYPE(CoreApi::CloseChatResult)
Q_DECLARE_METATYPE(CoreApi::LeaveChatResult)
Q_DECLARE_METATYPE(CoreApi::SetAdminResult)
Q_DECLARE_METATYPE(CoreApi::DeleteChatResult)
Q_DECLARE_METATYPE(CoreApi::ChatScreenshonTakenResult)
Q_DECLARE_METATYPE(CoreApi::ChatActivity)
