#pragma once

// The message send/receive API without transport: every operation does
// nothing and the test emits the signals. Header-only: only tests that link
// the message API use it.

#include "core/api/messages/messagesendreceiverapiinterface.h"

class FakeMessageSendReceiverApi : public CoreApi::ApiV2::MessageSendReceiverApiInterface
{
public:
    FakeMessageSendReceiverApi()
        : MessageSendReceiverApiInterface(true)
    {
    }

    void setTaskObjectNames(const QString&, const QString&) override {}
    qint64 generateOpaque() override { return ++lastOpaque; }
    void requestStopUploadOperation(qint64) override {}
    void requestStopDownloadOperation(qint64, qint8) override {}
    void requestSendTextMessage(const CoreApi::ApiV2::MessageMetaInfo&, const CoreApi::ApiV2::MessageDestinationInfo&,
                                bool) override
    {
    }
    void requestSendFileMessage(const CoreApi::ApiV2::MessageMetaInfo&, const CoreApi::ApiV2::MessageDestinationInfo&,
                                const QString&, bool) override
    {
    }
    void requestSendImageMessage(const CoreApi::ApiV2::MessageMetaInfo&, const CoreApi::ApiV2::MessageDestinationInfo&,
                                 const QStringList&, const QString&, qint64) override
    {
    }
    void requestDownload(const CoreApi::ApiV2::DownloadedMessage&) override {}
    void requestPreviewForUrl(qint64, const QByteArray&, quint32) override {}
    void requestWhichUrl(qint64, const QByteArray&, const QByteArray&) override {}
    qint64 requestChatInfoByChatUrl(const QByteArray&) override { return 0; }
    qint64 serverTimeDelta() override { return 0; }
    bool isReady() override { return true; }
    void removeChatFromQueues(qint64) override {}
    QHash<QByteArray, QByteArray> cachedHashTable() override { return {}; }
    void cancelRequests() override {}
    void ignoredRequest(qint64) override {}
    void requestGetChatMessages(std::shared_ptr<GetChatMessagesRequestParams>) override {}
    void requestChatUnreadMessageCount(qint64) override {}
    void updateChatLastReadPtr(qint64, qint64) override {}
    void getModifiedChatsInfoV2(const QDateTime&) override {}
    void setModifiedChatsInfoTimestamp(const QDateTime&) override {}
    void updateModifiedChatsInfoTimestamp(const QDateTime&) override {}
    std::shared_ptr<CoreApi::CryptoContainer> cryptoContainer() override { return nullptr; }
    void requestGetServiceMessages(const CoreApi::ApiV2::ServiceMessagesQueryList&) override {}
    void setChatsLastReadServiceMessageForDevice(const QHash<qint64, QByteArray>&) override {}
    void processMessageEditedRawData(qint64, const QByteArray&) override {}
    bool processPushMessage(const QByteArray&, CoreApi::ApiV2::DecryptedPushMessage&) override { return false; }
    void requestDeleteMessages(const QList<DeletedMessage>&, quint32) override {}

    qint64 lastOpaque = 0;
};
