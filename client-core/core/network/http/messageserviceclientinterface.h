/*
 * Forms the boundary between the message API and the client that does the network work: requests
 * go in as slots and outcomes come back as signals. Since a slot returns nothing, an answer is
 * matched to its request by the key it repeats, such as senderMessageId, or fileId with
 * resizeNumber. The two methods that return bool stand apart: they are direct calls that hand
 * their result back through a reference argument. A file upload takes two rounds, first the
 * prepare request and then the transfer that uses its answer.
 */
#pragma once

#include "core/api/messages/records/apiendpoint.h"
#include "core/api/messages/records/uploadfileinfo.h"
#include "core/components/corecomponent.h"
#include "core/network/http/chatmessagesquery.h"
#include "core/network/http/getmessagesresultdata.h"
#include "core/network/http/messageservicerequestresult.h"
#include "core/network/http/preparefileuploaddata.h"
#include "core/network/http/servicemessagesquery.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QList>

#include <memory>

namespace CoreApi {
namespace ApiV2 {

// The message service as the message API sees it: every slot runs on the
// client's own thread; results come back as the signals.
class MessageServiceClientInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

public slots:
    // A queued call holds its own copies of these arguments, so the caller may change or drop its
    // own as soon as the call is made.
    virtual void sendMessage(qint64 senderMessageId, CoreApi::ApiV2::UploadFileInfo info,
                             QList<CoreApi::ApiV2::UploadFileInfo> files, QByteArray encryptedData,
                             QByteArray header) = 0;
    virtual void sendServiceMessage(qint64 senderMessageId, CoreApi::ApiV2::UploadFileInfo info, QByteArray data) = 0;
    virtual void sendNonSecretMessage(qint64 senderMessageId, CoreApi::ApiV2::UploadFileInfo info,
                                      QByteArray data) = 0;
    // First step of an upload: the answer comes in callbackPrepareFileUploadDataResult, whose data
    // has the type that beginFileUpload takes. The same senderMessageId should run through both
    // steps, as it is the one key they share.
    virtual void sendPrepareFileUploadData(qint64 senderMessageId, QByteArray hash, qint64 size) = 0;
    // The transfer shares the body: it stays open while the transfer may
    // read it, whenever the caller lets go of its own share.
    virtual void beginFileUpload(qint64 senderMessageId, CoreApi::ApiV2::PrepareFileUploadData data,
                                 std::shared_ptr<QIODevice> body) = 0;
    virtual void cancelUpload(qint64 senderMessageId) = 0;
    // Called directly from the message API's thread.
    virtual bool takeNewCertificates(qint64 senderMessageId, QByteArrayList& certificates) = 0;
    virtual void downloadFile(quint64 fileId, qint8 resizeNumber, QString url, QString filePath) = 0;
    virtual void downloadHeader(qint64 chatId, quint64 serverMessageId, QByteArray headerHash) = 0;
    virtual void getChatMessages(CoreApi::ApiV2::ChatMessagesQuery query) = 0;
    // Needs both values given to downloadFile, because the client keys its downloads by the pair:
    // file 7 with resizeNumber 0 and file 7 with resizeNumber 1 are two separate transfers.
    virtual void cancelDownload(quint64 fileId, qint8 resizeNumber) = 0;
    // Endpoint and token arrive by separate calls, and the client keeps a readiness flag for each,
    // so neither call stands in for the other.
    virtual void setApiEndpointInfo(CoreApi::ApiV2::ApiEndpoint endpoint) = 0;
    virtual void setSmapiAccessToken(QByteArray token) = 0;
    virtual void requestServiceMessages(CoreApi::ApiV2::ServiceMessagesQueryList queries) = 0;
    // Called directly from any thread; touches no state of the client.
    virtual bool parseRawChatMessage(qint64 chatId, QByteArray raw,
                                     std::shared_ptr<CoreApi::GetMessagesResultData>& output) = 0;

signals:
    // Success has the value 0, so compare the result with it by name: used as a plain condition, a
    // result is true for a failure.
    void callbackSendMessageResult(qlonglong senderMessageId, MessageServiceRequestResult result,
                                   qlonglong serverMessageId, QDateTime created);
    void callbackSendFileResult(qlonglong senderMessageId, MessageServiceRequestResult result);
    void callbackHeaderDownloadResult(qulonglong serverMessageId, MessageServiceRequestResult result,
                                      QByteArray headerData);
    void callbackPrepareFileUploadDataResult(qlonglong senderMessageId, MessageServiceRequestResult result,
                                             CoreApi::ApiV2::PrepareFileUploadData data);
    void callbackFileDownloadResult(qulonglong fileId, qint8 resizeNumber, MessageServiceRequestResult result);
    void callbackUploadProgress(qlonglong senderMessageId, qlonglong byteSent, qlonglong bytesTotal);
    void callbackDownloadProgress(qulonglong fileId, qint8 resizeNumber, qlonglong byteSent, qlonglong bytesTotal);
    void callbackGetChatMessagesResult(qlonglong opaque, MessageServiceRequestResult result,
                                       CoreApi::GetMessagesResultList resultData);
    // Carries no request key, unlike the other results; a receiver can tell what it answers only
    // from the data itself.
    void callbackGetServiceMessagesResult(MessageServiceRequestResult result, CoreApi::GetMessagesResultList resultData,
                                          QHash<qint64, QByteArray> serviceMessageLastReadPointers);
    void callbackReady();
    void newSessionTicket(QByteArray replySessionTicket, int sessionTicketLifeTimeHint);
};

}  // namespace ApiV2
}  // namespace CoreApi
