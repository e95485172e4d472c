/*
 * Takes the chat models' requests without transferring anything. Requests are noted by name in
 * calls, and sends, downloads, page, deletion and service-message requests also keep their full
 * objects in lists. Sends put the sender message id into queuedUploads, which isUploadQueued reads
 * back; nothing in the class takes an id out again. Two optional hooks let a test act in the
 * middle of a file send or an upload stop, before the call returns.
 */
#pragma once

// The message send/receive API as the chat models see it: every operation is
// recorded by name, and tests emit its signals themselves. Header-only: only
// tests that link the message API use it.

#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "support/callrecorder.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>

class FakeMessageSendReceiverApi : public CoreApi::ApiV2::MessageSendReceiverApiInterface
{
public:
    FakeMessageSendReceiverApi()
        : MessageSendReceiverApiInterface(false)
    {
    }

    void setTaskObjectNames(const QString& encryptorName, const QString& decryptorName) override
    {
        calls.record(QStringLiteral("setTaskObjectNames"), {encryptorName, decryptorName});
    }
    qint64 generateOpaque() override
    {
        calls.record(QStringLiteral("generateOpaque"));
        // Returned first and raised after, so the first value is 1000. requestChatInfoByChatUrl
        // draws on the same counter, which keeps the two kinds of request apart: one of each gives
        // 1000 and 1001.
        return nextOpaque++;
    }
    void requestStopUploadOperation(qint64 senderMessageId) override
    {
        calls.record(QStringLiteral("requestStopUploadOperation"), {senderMessageId});
        // An empty std::function throws when called, hence the test. The stop does not touch
        // queuedUploads, so isUploadQueued stays true unless the hook or the test removes the id.
        if (onStopUpload)
            onStopUpload(senderMessageId);
    }
    void requestStopDownloadOperation(qint64 fileKey, qint8 resizeNumber) override
    {
        calls.record(QStringLiteral("requestStopDownloadOperation"), {fileKey, int(resizeNumber)});
    }
    void requestSendTextMessage(const CoreApi::ApiV2::MessageMetaInfo& meta,
                                const CoreApi::ApiV2::MessageDestinationInfo& destination, bool priority) override
    {
        calls.record(QStringLiteral("requestSendTextMessage"), {priority});
        // The three kinds of send fill these containers alike. sentMeta and sentDestinations grow
        // together, so the same index in both belongs to the same message, whichever kind it was.
        queuedUploads.insert(meta.senderMessageId);
        sentMeta.append(meta);
        sentDestinations.append(destination);
    }
    void requestSendFileMessage(const CoreApi::ApiV2::MessageMetaInfo& meta,
                                const CoreApi::ApiV2::MessageDestinationInfo& destination, const QString& sourcePath,
                                bool priority) override
    {
        calls.record(QStringLiteral("requestSendFileMessage"), {sourcePath, priority});
        queuedUploads.insert(meta.senderMessageId);
        sentMeta.append(meta);
        sentDestinations.append(destination);
        // Runs last, so the hook already finds the id queued and the meta and destination at the
        // end of their lists.
        if (onFileQueued)
            onFileQueued();
    }
    void requestSendImageMessage(const CoreApi::ApiV2::MessageMetaInfo& meta,
                                 const CoreApi::ApiV2::MessageDestinationInfo& destination,
                                 const QStringList& sourcePaths, const QString& fileName, qint64 totalSize) override
    {
        calls.record(QStringLiteral("requestSendImageMessage"), {sourcePaths, fileName, totalSize});
        queuedUploads.insert(meta.senderMessageId);
        sentMeta.append(meta);
        sentDestinations.append(destination);
    }
    void requestDownload(const CoreApi::ApiV2::DownloadedMessage& file) override
    {
        calls.record(QStringLiteral("requestDownload"), {file.senderMessageId, int(file.resizeNumber)});
        // The log has only the sender message id and resize number; the whole request is kept
        // here.
        downloads.append(file);
    }
    void requestPreviewForUrl(qint64 opaque, const QByteArray& url, quint32 value) override
    {
        calls.record(QStringLiteral("requestPreviewForUrl"), {opaque, url, value});
    }
    void requestWhichUrl(qint64 opaque, const QByteArray& first, const QByteArray& second) override
    {
        calls.record(QStringLiteral("requestWhichUrl"), {opaque, first, second});
    }
    qint64 requestChatInfoByChatUrl(const QByteArray& url) override
    {
        calls.record(QStringLiteral("requestChatInfoByChatUrl"), {url});
        return nextOpaque++;
    }
    qint64 serverTimeDelta() override { return timeDelta; }
    bool isReady() override { return true; }
    void removeChatFromQueues(qint64 chatId) override
    {
        calls.record(QStringLiteral("removeChatFromQueues"), {chatId});
    }
    // Every upload handed over stays queued until a test takes it out.
    bool isUploadQueued(qint64 senderMessageId) override { return queuedUploads.contains(senderMessageId); }
    QHash<QByteArray, QByteArray> cachedHashTable() override { return {}; }
    void cancelRequests() override { calls.record(QStringLiteral("cancelRequests")); }
    void ignoredRequest(qint64 value) override { calls.record(QStringLiteral("ignoredRequest"), {value}); }
    void requestGetChatMessages(std::shared_ptr<GetChatMessagesRequestParams> request) override
    {
        // A null request is logged with id 0 and still appended, so pageRequests keeps one entry
        // per logged call, in the same order.
        calls.record(QStringLiteral("requestGetChatMessages"), {request ? request->requestId : 0});
        pageRequests.append(request);
    }
    void requestChatUnreadMessageCount(qint64 chatId) override
    {
        calls.record(QStringLiteral("requestChatUnreadMessageCount"), {chatId});
    }
    void updateChatLastReadPtr(qint64 chatId, qint64 messageId) override
    {
        calls.record(QStringLiteral("updateChatLastReadPtr"), {chatId, messageId});
    }
    void getModifiedChatsInfoV2(const QDateTime& since) override
    {
        calls.record(QStringLiteral("getModifiedChatsInfoV2"), {since});
    }
    void setModifiedChatsInfoTimestamp(const QDateTime& timestamp) override
    {
        calls.record(QStringLiteral("setModifiedChatsInfoTimestamp"), {timestamp});
    }
    void updateModifiedChatsInfoTimestamp(const QDateTime& timestamp) override
    {
        calls.record(QStringLiteral("updateModifiedChatsInfoTimestamp"), {timestamp});
    }
    // No container exists here, so code that uses the result has to check it for null.
    std::shared_ptr<CoreApi::CryptoContainer> cryptoContainer() override { return nullptr; }
    void requestGetServiceMessages(const CoreApi::ApiV2::ServiceMessagesQueryList& chats) override
    {
        // calls gets the number of queries only; their content goes to serviceMessagesQueries, one
        // entry per request.
        calls.record(QStringLiteral("requestGetServiceMessages"), {chats.size()});
        serviceMessagesQueries.append(chats);
    }
    void setChatsLastReadServiceMessageForDevice(const QHash<qint64, QByteArray>& lastRead) override
    {
        // Logs how many chats were passed; the hashes themselves are not kept.
        calls.record(QStringLiteral("setChatsLastReadServiceMessageForDevice"), {lastRead.size()});
    }
    void requestOwnEncryptionCertificates() override
    {
        calls.record(QStringLiteral("requestOwnEncryptionCertificates"), {});
    }
    void processMessageEditedRawData(qint64 chatId, const QByteArray& rawData) override
    {
        calls.record(QStringLiteral("processMessageEditedRawData"), {chatId, rawData});
    }
    // Decodes the payloads listed in decodedPushes, refuses every other one.
    bool processPushMessage(const QByteArray& payload, CoreApi::ApiV2::DecryptedPushMessage& output) override
    {
        calls.record(QStringLiteral("processPushMessage"), {payload});
        // constFind tells an unlisted payload from one listed with a default message, which
        // value() would not. A refused payload leaves output as the caller passed it.
        const auto decoded = decodedPushes.constFind(payload);
        if (decoded == decodedPushes.constEnd())
            return false;
        output = decoded.value();
        return true;
    }
    void requestDeleteMessages(const QList<DeletedMessage>& messages, quint32 flag) override
    {
        // The messages of successive requests run together in deletedMessages; the logged sizes
        // show where each request ends, so 2 and then 1 means the third entry came with the second
        // call.
        calls.record(QStringLiteral("requestDeleteMessages"), {messages.size(), flag});
        deletedMessages.append(messages);
    }

    CallRecorder calls;
    // A set, so queueing the same sender message id twice leaves one entry and one removal is
    // enough.
    QSet<qint64> queuedUploads;
    qint64 nextOpaque = 1000;
    qint64 timeDelta = 0;
    QList<CoreApi::ApiV2::MessageMetaInfo> sentMeta;
    // Runs as a file's upload is queued: where a kill would leave the client.
    std::function<void()> onFileQueued;
    // Runs inside requestStopUploadOperation: the real API reports some stops
    // before it returns.
    std::function<void(qint64)> onStopUpload;
    QList<CoreApi::ApiV2::MessageDestinationInfo> sentDestinations;
    QList<CoreApi::ApiV2::DownloadedMessage> downloads;
    // Holds the caller's own request objects, not copies, so later changes to them show here and
    // they live at least as long as their entry.
    QList<std::shared_ptr<GetChatMessagesRequestParams>> pageRequests;
    QList<DeletedMessage> deletedMessages;
    QHash<QByteArray, CoreApi::ApiV2::DecryptedPushMessage> decodedPushes;
    // The chats of every service-message request, in request order.
    QList<CoreApi::ApiV2::ServiceMessagesQueryList> serviceMessagesQueries;
};
