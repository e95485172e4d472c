#include "core/models/usermessagesmodel.h"

// Notifications of the message API whose handling the model does not take
// part in yet: they are received and dropped, so that nothing half-applied
// reaches the storage.

void UserMessagesModel::onMyProfileUpdated() {}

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

void UserMessagesModel::onChatMessageEdited(std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>) {}

void UserMessagesModel::onContentCertReceived(QByteArray cert)
{
    contentCertificate = cert;
}

void UserMessagesModel::releaseChatPendingMessages(qint64, bool) {}
