#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

// One member of a chat: a CoreApi::ChatMemberRole number and a free text.
struct ChatMemberInfo
{
    int role = 0;
    QString description;

    bool operator==(const ChatMemberInfo& other) const
    {
        return role == other.role && description == other.description;
    }
};

// A chat's members by contact id. A map, not a hash: every chat of the account
// holds a few members for the whole session, and a hash's smallest bucket
// table outweighs them.
using ChatMembers = QMap<qint64, ChatMemberInfo>;
