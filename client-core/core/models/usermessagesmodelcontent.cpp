#include "core/models/usermessagesmodel.h"

// Content transfers are not wired to the message API yet; every request is
// refused with a warning so that a caller never waits on one.

void UserMessagesModel::startContentUploading(qint64 messageId)
{
    qCWarning(lcUserMessagesModel).noquote() << objectName() << "startContentUploading not available, messageId=" << messageId;
}

bool UserMessagesModel::stopContentUploading(qint64 messageId)
{
    qCWarning(lcUserMessagesModel).noquote() << objectName() << "stopContentUploading not available, messageId=" << messageId;
    return false;
}

void UserMessagesModel::startContentDownloading(qint64 messageId, qint8 resizeNumber)
{
    qCWarning(lcUserMessagesModel).noquote() << objectName() << "startContentDownloading not available, messageId="
                                             << messageId << resizeNumber;
}

int UserMessagesModel::startResizeDownloading(qint64 messageId, qint8 resizeNumber)
{
    qCWarning(lcUserMessagesModel).noquote() << objectName() << "startResizeDownloading not available, messageId="
                                             << messageId << resizeNumber;
    return Failed;
}

void UserMessagesModel::stopContentDownloading(qint64 messageId)
{
    qCWarning(lcUserMessagesModel).noquote() << objectName() << "stopContentDownloading not available, messageId=" << messageId;
}
