#pragma once

// A message-service client that sends nothing: it keeps the endpoint and the
// access token it is given, and the test emits its answers. Header-only: only
// the tests that link the message-service client use it.

#include "core/network/http/messageserviceclientinterface.h"

#include <QThread>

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
    void downloadFile(quint64, qint8, QString, QString) override {}
    void downloadHeader(qint64, quint64, QByteArray) override {}
    void getChatMessages(CoreApi::ApiV2::ChatMessagesQuery) override {}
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
    void requestServiceMessages(CoreApi::ApiV2::ServiceMessagesQueryList) override {}
    bool parseRawChatMessage(qint64, QByteArray, std::shared_ptr<CoreApi::GetMessagesResultData>&) override
    {
        return false;
    }

    // Test side.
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
    void noteThread()
    {
        if (QThread::currentThread() != thread())
            calledOffThread_.store(true);
    }

    std::mutex mutex_;
    QList<CoreApi::ApiV2::ApiEndpoint> endpoints_;
    QList<QByteArray> tokens_;
    std::atomic<bool> calledOffThread_{false};
};
