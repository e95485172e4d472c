#pragma once

#include "core/controllers/uifacing/boolresult.h"
#include "core/controllers/uifacing/chatscontrollerresults.h"
#include "core/controllers/uifacing/int64listresult.h"
#include "core/controllers/uifacing/stringresult.h"

#include <QList>
#include <QMetaType>
#include <QtGlobal>

// What the chat repository reads of one chat on the core thread; it travels
// by value to the GUI thread, where the mapper applies it.
struct ChatDTO
{
    qint64 chatId = 0;
    CoreApi::ChatTypeResultV2 chatType;
    // The instant-view title for a comment chat, else the chat's name.
    CoreApi::StringResult name;
    // True when the chat's small avatar is empty.
    CoreApi::BoolResult avatarIsEmpty;
    CoreApi::IntResult unreadMessageCount;
    CoreApi::IntResult unreadMentionCount;
    CoreApi::BoolResult muted;
    CoreApi::BoolResult joined;
    CoreApi::ChatDraftV2Result draft;
    CoreApi::Int64ListResult memberIds;
    // One per member id, in the same order; asked only when the ids were read.
    QList<CoreApi::ChatMemberInfoResult> memberInfos;
    CoreApi::DateTimeResult creationDate;
};

Q_DECLARE_METATYPE(ChatDTO)

// The two property flags the desktop reads. Flag 5 is set by every
// unencrypted kind of chat the core creates (unencrypted channel, free-to-join
// group, comments chat) and clear for the encrypted ones; flag 4 is set for a
// comments chat (flags 0, 2 to 6) and clear for a free-to-join group (0, 2, 5, 6).
namespace ChatPropertyFlags {
constexpr int kUnencrypted = 5;
constexpr int kComments = 4;

inline bool isUnencrypted(const CoreApi::ChatProperties& properties) { return properties.flags[kUnencrypted]; }
inline bool hasComments(const CoreApi::ChatProperties& properties) { return properties.flags[kComments]; }

// Whether the repository reads the chat's name as its instant-view title.
inline bool namedByIVTitle(const CoreApi::ChatTypeResultV2& type)
{
    return type.code == CoreApi::APIResult::Ok && type.type != CoreApi::Channel && isUnencrypted(type.properties)
           && hasComments(type.properties);
}
}  // namespace ChatPropertyFlags
