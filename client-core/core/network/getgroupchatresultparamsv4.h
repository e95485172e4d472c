#pragma once

#include "core/network/groupchatmemberinfo.h"

#include <QDateTime>

// A group chat as the group-chat information answer describes it.
struct GetGroupChatResultParamsV4
{
    QByteArray chatName;  // UTF-8
    QByteArray image;
    QList<GroupChatMemberInfo> members;
    QDateTime date;
    // Chat property bits; 0x800 marks a hidden chat.
    qint64 properties = 0;

    void read(FrontBodyReader& body);
};

Q_DECLARE_METATYPE(GetGroupChatResultParamsV4)
