/*
 * Gives the sending path's requests, encryption results and service answers empty bodies. The
 * operations return void and report no failure, so a caller cannot tell a dropped message from an
 * accepted one. A program may define each member once, so a working body has to replace its stub
 * here.
 */
#include "core/api/messages/messagesendreceivehttpapi.h"

// The operations and handlers of the sending path. Until it is built they
// accept their calls and do nothing: no request leaves and no answer comes.

namespace CoreApi {
namespace ApiV2 {

void MessageSendReceiveHttpApi::requestStopUploadOperation(qint64) {}

void MessageSendReceiveHttpApi::requestStopDownloadOperation(qint64, qint8) {}

// sendPreviewEdit calls this with undoneByCaller set on the first try, because it repeats the edit
// itself after a rollback.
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

void MessageSendReceiveHttpApi::onSplitResult(MessageSendReceiverApiInterface::Result, std::shared_ptr<PendingUpload>)
{
}

void MessageSendReceiveHttpApi::onReencryptFinished(MessageSendReceiverApiInterface::Result,
                                                    std::shared_ptr<PendingUpload>)
{
}

// The Success branch of onSendMessageResult clears postedDurable_, calls this inside the open
// group, then reads the flag to decide whether to hold the commit. With nothing posted here the
// flag stays false and the group ends at once.
void MessageSendReceiveHttpApi::processUploads() {}

void MessageSendReceiveHttpApi::onEncryptionCertsV4Result(quint64, quint64, const QByteArrayList&, quint8) {}

void MessageSendReceiveHttpApi::onGroupEncryptionCertsV4Result(quint64, quint64, qint64, const QByteArrayList&, uchar)
{
}

void MessageSendReceiveHttpApi::onSendMessageResult(qlonglong, MessageServiceRequestResult, qlonglong, QDateTime) {}

void MessageSendReceiveHttpApi::onUploadProgress(qlonglong, qlonglong, qlonglong) {}

void MessageSendReceiveHttpApi::onSendFileResult(qlonglong, MessageServiceRequestResult) {}

void MessageSendReceiveHttpApi::onPrepareFileUploadDataResult(qlonglong, MessageServiceRequestResult,
                                                              PrepareFileUploadData)
{
}

}  // namespace ApiV2
}  // namespace CoreApi
