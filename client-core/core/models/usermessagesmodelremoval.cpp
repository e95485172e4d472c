#include "core/models/usermessagesmodel.h"

// Removal requests are not wired yet: each is refused with a warning, and a
// removal still answers one failure per id so that no caller waits forever.

void UserMessagesModel::deleteMessages(qint64 chatId, const QList<qint64>& ids)
{
    qCWarning(lcUserMessagesModel).noquote() << objectName() << "deleteMessages not available, chatId=" << chatId
                                             << ids.size();
}

void UserMessagesModel::markMessagesRemoved(qint64 chatId, const QList<qint64>& ids)
{
    qCWarning(lcUserMessagesModel).noquote() << objectName() << "markMessagesRemoved not available, chatId=" << chatId;
    QList<CoreApi::MessageRemoveResultStruct> results;
    for (qint64 id : ids)
        results.append({id, Failed});
    emit markMessagesRemovedResult(chatId, results);
}

void UserMessagesModel::processStoredPushMessages()
{
}
