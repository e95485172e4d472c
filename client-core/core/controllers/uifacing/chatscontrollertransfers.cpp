#include "core/controllers/uifacing/chatscontroller.h"

#include <QLoggingCategory>
#include <QThread>

Q_DECLARE_LOGGING_CATEGORY(lcChatsController)

namespace CoreApi {

// The messages model owns the transfers: these only hand it the message.

void ChatsController::startContentUploading(qlonglong messageId)
{
    userMessagesModel->startContentUploading(messageId);
}

void ChatsController::stopContentUploading(qlonglong messageId)
{
    userMessagesModel->stopContentUploading(messageId);
}

void ChatsController::startContentDownloading(qlonglong messageId)
{
    // The thread shows calls made from outside the core's thread.
    qCDebug(lcChatsController).noquote() << objectName() << "startContentDownloading"
                                         << "current_thread:" << QThread::currentThreadId();
    // -1: the message's content, not one of its resizes.
    userMessagesModel->startContentDownloading(messageId, -1);
}

void ChatsController::stopContentDownloading(qlonglong messageId)
{
    qCDebug(lcChatsController).noquote() << objectName() << "stopContentDownloading";
    userMessagesModel->stopContentDownloading(messageId);
}

void ChatsController::stopResizeDownloading(qlonglong messageId)
{
    // The messages model stops whatever download of the message runs.
    qCDebug(lcChatsController).noquote() << objectName() << "stopResizeDownloading";
    userMessagesModel->stopContentDownloading(messageId);
}

}  // namespace CoreApi
