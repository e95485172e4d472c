#pragma once

#include "core/storages/_message.h"

#include <QByteArray>
#include <QString>

// The input of the messages model's text sender.
struct OutgoingTextMessage
{
    QString text;
    // Entity list as JSON.
    QByteArray textEntities;
    QString type;
    // Bit 0 marks a forwarded message.
    qint64 attributes = 0;
    qint64 replyToMessageId = 0;
    // The message being forwarded, null otherwise.
    MessagePtr forwardSource;
    // Whether a text that is exactly one link is sent with that link.
    bool checkLinkOnly = false;
};
