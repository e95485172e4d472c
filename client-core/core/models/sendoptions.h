#pragma once

#include <QByteArray>

namespace CoreApi {

// What the chats controller passes with a text it sends.
struct SendOptions
{
    // Entity list as JSON; empty: the messages model finds the entities.
    QByteArray textEntities;
    // Local id of the message answered, 0 for none.
    qint64 replyToMessageId = 0;
    // A text that is exactly one link is sent with that link for a preview.
    bool linkPreview = false;
};

}  // namespace CoreApi
