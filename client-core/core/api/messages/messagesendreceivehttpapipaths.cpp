#include "core/api/messages/messagesendreceivehttpapi.h"

// The operations and handlers of the sending, receiving, history and chat
// state paths. Until those paths are built they accept their calls and do
// nothing: no request leaves and no answer comes.

namespace CoreApi {
namespace ApiV2 {

void MessageSendReceiveHttpApi::requestStopUploadOperation(qint64) {}

void MessageSendReceiveHttpApi::requestStopDownloadOperation(qint64, qint8) {}

void MessageSendReceiveHttpApi::requestSendTextMessage(const MessageMetaInfo&, const MessageDestinationInfo&, bool) {}

void MessageSendReceiveHttpApi::requestSendFileMessage(const MessageMetaInfo&, const MessageDestinationInfo&,
                                                       const QString&, bool)
{
}

void MessageSendReceiveHttpApi::requestSendImageMessage(const MessageMetaInfo&, const MessageDestinationInfo&,
                                                        const QStringList&, const QString&, qint64)
{
}

void MessageSendReceiveHttpApi::requestDownload(const DownloadedMessage&) {}

void MessageSendReceiveHttpApi::requestPreviewForUrl(qint64, const QByteArray&, quint32) {}

void MessageSendReceiveHttpApi::requestWhichUrl(qint64, const QByteArray&, const QByteArray&) {}

qint64 MessageSendReceiveHttpApi::requestChatInfoByChatUrl(const QByteArray&) { return 0; }

void MessageSendReceiveHttpApi::requestGetChatMessages(std::shared_ptr<GetChatMessagesRequestParams>) {}

void MessageSendReceiveHttpApi::requestChatUnreadMessageCount(qint64) {}

void MessageSendReceiveHttpApi::updateChatLastReadPtr(qint64, qint64) {}

void MessageSendReceiveHttpApi::getModifiedChatsInfoV2(const QDateTime&) {}

void MessageSendReceiveHttpApi::setModifiedChatsInfoTimestamp(const QDateTime&) {}

void MessageSendReceiveHttpApi::updateModifiedChatsInfoTimestamp(const QDateTime&) {}

void MessageSendReceiveHttpApi::requestGetServiceMessages(const ServiceMessagesQueryList&) {}

void MessageSendReceiveHttpApi::setChatsLastReadServiceMessageForDevice(const QHash<qint64, QByteArray>&) {}

void MessageSendReceiveHttpApi::processMessageEditedRawData(qint64, const QByteArray&) {}

bool MessageSendReceiveHttpApi::processPushMessage(const QByteArray&, DecryptedPushMessage&) { return false; }

void MessageSendReceiveHttpApi::requestDeleteMessages(const QList<DeletedMessage>&, quint32) {}

void MessageSendReceiveHttpApi::onSplitResult(MessageSendReceiverApiInterface::Result, std::shared_ptr<PendingUpload>)
{
}

void MessageSendReceiveHttpApi::onReencryptFinished(MessageSendReceiverApiInterface::Result,
                                                    std::shared_ptr<PendingUpload>)
{
}

void MessageSendReceiveHttpApi::onProcessDownloadedMessageResult(std::shared_ptr<FileForDeviceExInternal2>,
                                                                 ParseResult, MessageDownloadAttributes, QString)
{
}

}  // namespace ApiV2
}  // namespace CoreApi
