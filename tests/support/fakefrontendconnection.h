#pragma once

// A front connection that never connects: the requests of the components
// above it are recorded, and the test emits the answers itself. Built on the
// real connection so that it has every operation; the requests the message
// API makes are overridden. Header-only: only the tests that link the network
// layer use it.

#include "core/network/frontendconnection.h"

#include <QList>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <mutex>

class FakeFrontendConnection : public FrontendConnection
{
public:
    // One request as it reached the connection.
    struct Request
    {
        QString name;
        quint64 opaque = 0;
        QVariantList arguments;
    };

    FakeFrontendConnection()
        : FrontendConnection(nullptr, nullptr, nullptr)
    {
    }

    qint64 serverTimeDelta() const override { return serverTimeDelta_.load(); }

    void cancelRequests(const QList<quint64>& opaqueDatas) override
    {
        QVariantList opaques;
        for (quint64 opaque : opaqueDatas)
            opaques.append(opaque);
        record(QStringLiteral("cancelRequests"), 0, {QVariant(opaques)});
    }
    void sendGetChatInfoByChatUrl(quint64 opaqueData, const QByteArray& url) override
    {
        record(QStringLiteral("sendGetChatInfoByChatUrl"), opaqueData, {url});
    }
    void sendWhichUrl(quint64 opaqueData, const QByteArray& url, const QByteArray& normalizedUrl) override
    {
        record(QStringLiteral("sendWhichUrl"), opaqueData, {url, normalizedUrl});
    }
    void sendGetPreviewForUrl(quint64 opaqueData, const QByteArray& url, int timeout) override
    {
        record(QStringLiteral("sendGetPreviewForUrl"), opaqueData, {url, timeout});
    }
    void getChatUnreadMessageCount(quint64 opaqueData, quint64 chatId) override
    {
        record(QStringLiteral("getChatUnreadMessageCount"), opaqueData, {chatId});
    }

    // Test side.
    void setServerTimeDelta(qint64 delta) { serverTimeDelta_.store(delta); }
    QList<Request> requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // Whether every request ran on the connection's own thread.
    bool calledOnlyOnOwnThread() const { return !calledOffThread_.load(); }

protected:
    // Nothing to connect to: only the component's own state.
    bool doInitialize() override { return CoreComponent::doInitialize(); }
    void doDeinitialize() override { CoreComponent::doDeinitialize(); }

private:
    void record(const QString& name, quint64 opaque, const QVariantList& arguments)
    {
        if (QThread::currentThread() != thread())
            calledOffThread_.store(true);
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.append(Request{name, opaque, arguments});
    }

    std::atomic<qint64> serverTimeDelta_{0};
    std::atomic<bool> calledOffThread_{false};
    std::mutex mutex_;
    QList<Request> requests_;
};
