#pragma once

#include "core/controllers/uifacing/chatscontrollerresults.h"

#include <QList>
#include <QMetaType>
#include <QtGlobal>

// One chat of the chat list as the list's provider first needs it, read on
// the core thread. A date whose code is not 0 carries an invalid date.
struct ChatMetaInfoDTO
{
    qint64 chatId = 0;
    CoreApi::DateTimeResult creationDate;
    // The date of the last message; the code of the last message's id when
    // that could not be read.
    CoreApi::DateTimeResult lastMessageDate;
    // The name its row shows, read as the chat's own record reads it.
    CoreApi::StringResult name;
};

Q_DECLARE_METATYPE(ChatMetaInfoDTO)
