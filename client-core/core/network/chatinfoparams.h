#pragma once

#include "core/network/groupchatmemberinfo.h"

#include <QDateTime>
#include <QString>

// A group chat as the server describes it by id or by link.
struct ChatInfoParams
{
    QString chatName;
    QByteArray image;
    QList<GroupChatMemberInfo> members;
    QDateTime date;
    qint64 properties = 0;
    QByteArray parentUrl;  // UTF-8
    QByteArray referrer;   // UTF-8
    // Shown but not joined; the server's records never carry it.
    bool temporary = false;

    void read(FrontBodyReader& body);
};

Q_DECLARE_METATYPE(ChatInfoParams)
