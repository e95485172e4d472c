#pragma once

#include "repositories/chat.h"

#include <QString>
#include <QtGlobal>

// One member of a chat's member list.
struct ChatMember
{
    qint64 contactId = 0;
    Chat::ContactRole role = Chat::UnknownRole;
    // Passed on unchanged from the core's member record.
    QString text;

    bool operator==(const ChatMember& other) const
    {
        return contactId == other.contactId && role == other.role && text == other.text;
    }
    bool operator!=(const ChatMember& other) const { return !(*this == other); }
};
