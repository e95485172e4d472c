#pragma once

#include <QMetaType>

// The outcome of a request for the chat behind a link, or for the comments
// chat of a message link.
enum class GetLinkedChatInfoByUrlResult : int {
    Ok = 0,
    NotAllowed = 1,       // 0x40000001:20
    InvalidLink = 2,      // 0x40000020:1; for comments 0x40000002:57
    NetworkError = 3,     // the connection's own failures; for links also 0x40000002:56
    LinkUnavailable = 4,  // 0x40000002:55; for links also 0x40000020:5
    UnknownError = 5,
};

Q_DECLARE_METATYPE(GetLinkedChatInfoByUrlResult)
