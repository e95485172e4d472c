#pragma once

#include <QString>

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
