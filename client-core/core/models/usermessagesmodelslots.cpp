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

void UserMessagesModel::onMyProfileUpdated() {}

void UserMessagesModel::onFileRemoved(QString, QString) {}

void UserMessagesModel::onPreviewForUrlResult(qulonglong,
                                              CoreApi::ApiV2::MessageSendReceiverApiInterface::PreviewForUrlResult,
                                              QByteArray)
{
}

void UserMessagesModel::onIVResult(qulonglong, CoreApi::ApiV2::MessageSendReceiverApiInterface::IVResult,
                                   CoreApi::IVUrlInfo)
{
}

void UserMessagesModel::onMiniBubbleInfoResult(qulonglong,
                                               CoreApi::ApiV2::MessageSendReceiverApiInterface::MiniBubbleResult,
                                               QString, QString, QByteArray)
{
}

void UserMessagesModel::onContentCertReceived(QByteArray cert)
{
    contentCertificate = cert;
}
