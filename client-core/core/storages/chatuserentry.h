#pragma once

#include <QString>

// A member to insert into a chat.
struct ChatUserEntry
{
    qint64 contactId = 0;
    qint32 role = 0;
    QString description;
};
