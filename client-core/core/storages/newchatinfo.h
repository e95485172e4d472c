#pragma once

#include "core/api/messages/records/chatproperties.h"

#include <QByteArray>
#include <QString>

// A chat to insert under an id that the database assigns.
struct NewChatInfo
{
    qint32 type = 0;
    qint64 idOnServer = 0;
    QString chatName;
    QByteArray chatAvatar;
    CoreApi::ChatProperties properties;
    QString parentUrl;
    QString referrer;
    bool hidden = false;
    bool temporary = false;
};
