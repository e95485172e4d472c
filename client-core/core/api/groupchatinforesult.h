#pragma once

#include <QMetaType>

// The outcome of a group-chat information request.
enum class GroupChatInfoResult : int {
    Ok = 0,
    ChatNotFound = 1,  // the server's 0x40000002:27
    NotAllowed = 2,    // the server's 0x40000001:20
    UnknownError = 3,
};

Q_DECLARE_METATYPE(GroupChatInfoResult)
