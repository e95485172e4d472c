#include "core/models/usermessagesmodel.h"

// Notifications of the message API whose handling the model does not take
// part in yet: they are received and dropped, so that nothing half-applied
// reaches the storage.

void UserMessagesModel::onUploadingComplete(qulonglong, QDateTime) {}

void UserMessagesModel::onErrorOccurred(CoreApi::ApiV2::MessageSendReceiverApiInterface::OperationType, qulonglong,
                                        CoreApi::ApiV2::MessageSendReceiverApiInterface::Result, QByteArray)
{
}

void UserMessagesModel::onDownloaderProgressChanged(qulonglong, uchar, QByteArray, qint8) {}

void UserMessagesModel::onUploaderProgressChanged(qulonglong, uchar) {}

void UserMessagesModel::onFileRemoved(QString, QString) {}

void UserMessagesModel::onChatMessageEdited(std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>) {}
