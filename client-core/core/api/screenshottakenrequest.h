#pragma once

#include <QByteArray>
#include <QMetaType>

// A screenshot notice for a one-to-one chat, kept until the server has
// taken it.
struct ScreenshotTakenRequest
{
    qint64 localChatId = 0;
    qint64 serverChatId = 0;
    // The other member of the chat.
    QByteArray loginHash;
};

Q_DECLARE_METATYPE(ScreenshotTakenRequest)
