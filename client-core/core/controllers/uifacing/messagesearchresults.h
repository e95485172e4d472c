#pragma once

#include "core/components/delegate.h"
#include "core/controllers/uifacing/chatscontrollerresults.h"

#include <QList>
#include <QMetaType>
#include <QString>

// Message search and the transfer control of the chats interface.
namespace CoreApi {

// An empty text searches by the message kind (a MessageMimeType).
struct SearchFilter
{
    QString text;
    qint32 mimeType = 0;
};

enum StartResizeDownloadingResult : qint32 {
    StartResizeDownloadingOk = 0,
    StartResizeDownloadingInvalidId = 1,
    StartResizeDownloadingNoSuchResize = 2,
    StartResizeDownloadingNotAnImage = 3,
    StartResizeDownloadingRefused = 4,
};

// code 0 with value = the number of ids, or code 1 for a chat that is not
// held; the chat id, fromMsgId and limit as asked.
using SearchChatMessagesDelegate = Delegate<void(const IntResult& result, qint64 chatId, qint64 fromMsgId,
                                                 qint64 limit, const QList<qint64>& messagesIds)>;

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::SearchFilter)
Q_DECLARE_METATYPE(CoreApi::StartResizeDownloadingResult)
