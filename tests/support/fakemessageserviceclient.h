#pragma once

// A message-service client that sends nothing: it keeps the endpoint, the
// access token and the header and file fetches it is given, decodes raw
// messages as the test scripts, and the test emits its answers. Header-only: only
// the tests that link the message-service client use it.

#include "core/network/http/messageserviceclientinterface.h"

#include <QHash>
#include <QThread>
#include <QVariantList>

#include <atomic>
#include <mutex>

class FakeMessageServiceClient : public CoreApi::ApiV2::MessageServiceClientInterface
{
public:
    FakeMessageServiceClient()
        : MessageServiceClientInterface(false)
    {
    }

    void sendMessage(qint64, CoreApi::ApiV2::UploadFileInfo, QList<CoreApi::ApiV2::UploadFileInfo>, QByteArray,
                     QByteArray) override
    {
    }
    void sendServiceMessage(qint64, CoreApi::ApiV2::UploadFileInfo, QByteArray) override {}
    void sendNonSecretMessage(qint64, CoreApi::ApiV2::UploadFileInfo, QByteArray) override {}
    void sendPrepareFileUploadData(qint64, QByteArray, qint64) override {}
    void beginFileUpload(qint64, CoreApi::ApiV2::PrepareFileUploadData, QIODevice*) override {}
    void cancelUpload(qint64) override {}
    bool takeNewCertificates(qint64, QByteArrayList&) override { return false; }
    void downloadFile(quint64 fileId, qint8 resizeNumber, QString url, QString filePath) override
    {
        record("downloadFile", {fileId, resizeNumber, url, filePath});
    }
    void downloadHeader(qint64 chatId, quint64 messageId, QByteArray headerHash) override
    {
        record("downloadHeader", {chatId, messageId, headerHash});
    }
    void getChatMessages(CoreApi::ApiV2::ChatMessagesQuery query) override
    {
        record("getChatMessages",
               {query.opaque, query.chatId, query.fromMessageId, query.offset, query.count, query.firstMessageId});
    }
    void cancelDownload(quint64, qint8) override {}
    void setApiEndpointInfo(CoreApi::ApiV2::ApiEndpoint endpoint) override
    {
        noteThread();
        std::lock_guard<std::mutex> lock(mutex_);
        endpoints_.append(endpoint);
    }
    void setSmapiAccessToken(QByteArray token) override
    {
        noteThread();
        std::lock_guard<std::mutex> lock(mutex_);
        tokens_.append(token);
    }
    void requestServiceMessages(CoreApi::ApiV2::ServiceMessagesQueryList queries) override
    {
        record("requestServiceMessages", {queries.size()});
    }
    bool parseRawChatMessage(qint64, QByteArray raw, std::shared_ptr<CoreApi::GetMessagesResultData>& output) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto parsed = parsedRawMessages_.constFind(raw);
        if (parsed == parsedRawMessages_.cend())
            return false;
        output = std::make_shared<CoreApi::GetMessagesResultData>(*parsed.value());
        return true;
    }

    // Test side.
    struct Call
    {
        QString name;
        QVariantList arguments;
    };
    QList<Call> calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // The calls of that name.
    QList<Call> calls(const QString& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        QList<Call> named;
        for (const Call& call : calls_) {
            if (call.name == name)
                named.append(call);
        }
        return named;
    }
    void clearCalls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }
    // parseRawChatMessage decodes these raw bytes to the message; others fail.
    void setParsedRawMessage(const QByteArray& raw, const CoreApi::GetMessagesResultData& message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        parsedRawMessages_.insert(raw, std::make_shared<CoreApi::GetMessagesResultData>(message));
    }
    QList<CoreApi::ApiV2::ApiEndpoint> endpoints()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return endpoints_;
    }
    QList<QByteArray> tokens()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return tokens_;
    }
    bool calledOnlyOnOwnThread() const { return !calledOffThread_.load(); }

private:
    void record(const char* name, const QVariantList& arguments)
    {
        noteThread();
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.append(Call{QString::fromLatin1(name), arguments});
    }
    void noteThread()
    {
        if (QThread::currentThread() != thread())
            calledOffThread_.store(true);
    }

    std::mutex mutex_;
    QList<CoreApi::ApiV2::ApiEndpoint> endpoints_;
    QList<QByteArray> tokens_;
    QList<Call> calls_;
    QHash<QByteArray, std::shared_ptr<CoreApi::GetMessagesResultData>> parsedRawMessages_;
    std::atomic<bool> calledOffThread_{false};
};
