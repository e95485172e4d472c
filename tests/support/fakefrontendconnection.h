#pragma once

// A front connection that sends nothing: it records the requests that reach
// it and emits whatever the test makes it emit, for tests of the components
// above the connection. Header-only: only the tests that link the network
// layer use it.

#include "core/network/frontendconnectioninterface.h"

#include <QList>
#include <QThread>

#include <atomic>
#include <mutex>

class FakeFrontendConnection : public FrontendConnectionInterface
{
public:
    FakeFrontendConnection()
        : FrontendConnectionInterface(false)
    {
    }

    ConnectionState connectionState() const override { return NotConnected; }
    void setServerAddress(const QString&) override {}
    void setServerPort(quint16) override {}
    void setLogin(const QByteArray&) override {}
    void setSpareInt(int) override {}
    void setDeviceHash(qint64) override {}
    void setClientInfo(const QByteArray&) override {}
    void setDeviceUniqueHash(const QByteArray&) override {}
    void setOwnCertificatesHash(qint64) override {}
    void setDeviceName(const QByteArray&) override {}
    void setPassword(const QByteArray&) override {}
    void setTwoFACode(const QByteArray&) override {}
    void setClientKind(quint8) override {}
    void setClientBuild(int) override {}
    bool isTester() const override { return false; }
    void setReservedOption(int) override {}
    void setSpareText(const QString&) override {}
    QSslConfiguration sslConfiguration() const override { return {}; }
    void setCommandAfterConnect(int) override {}
    void setLoginCertificateData(const QByteArray&) override {}
    void setLoginPrivateKeyData(const QByteArray&) override {}
    void prepareForPasswordLogin(qint64, const QByteArray&, const QByteArray&, const QByteArray&, const QByteArray&,
                                 const QByteArray&, const QByteArray&) override
    {
    }
    void prepareForCertLogin(qint64, const QByteArray&, const QByteArray&, const QByteArray&, const QByteArray&,
                             const QByteArray&, const QByteArray&) override
    {
    }
    QByteArray optionalLoginData() const override { return {}; }
    quint8 deviceCount() const override { return 0; }
    void applySslConfiguration(const QString&) override {}
    QByteArray loginHash() const override { return {}; }
    FrontendConnectionState state() const override { return Idle; }
    int spareCount() const override { return 0; }
    QHostAddress localAddress() const override { return {}; }
    QHostAddress peerAddress() const override { return {}; }
    QString spareString() const override { return {}; }
    quint8 clientKind() const override { return 0; }
    QString textMark() const override { return {}; }
    int clientBuild() const override { return 0; }
    void setLocalAddress(const QHostAddress&) override {}
    quint64 nextOpaque() override { return ++opaqueCounter_; }
    qint64 serverTimeDelta() const override { return serverTimeDelta_.load(); }

    void disconnectFromHost() override {}
    void connectToServer() override {}
    void cancelRequests(const QList<quint64>& opaqueDatas) override
    {
        noteThread();
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_.append(opaqueDatas);
    }
    void sendContinueSession(quint64, const QByteArray&) override {}
    void sendContinueSessionV2(quint64, const QByteArray&) override {}
    void disconnectAndStopTrying() override {}
    void backgroundReconnectiongMode() override {}
    void connectAndStartReconnectingIfNeed() override {}

    // Test side.
    void setServerTimeDelta(qint64 delta) { serverTimeDelta_.store(delta); }
    quint64 lastOpaque() const { return opaqueCounter_.load(); }
    // Each call of cancelRequests with its list.
    QList<QList<quint64>> cancelledRequests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return cancelled_;
    }
    // Whether every request ran on the connection's own thread.
    bool calledOnlyOnOwnThread() const { return !calledOffThread_.load(); }

private:
    void noteThread()
    {
        if (QThread::currentThread() != thread())
            calledOffThread_.store(true);
    }

    std::atomic<quint64> opaqueCounter_{0x8000000000000000ull};
    std::atomic<qint64> serverTimeDelta_{0};
    std::atomic<bool> calledOffThread_{false};
    std::mutex mutex_;
    QList<QList<quint64>> cancelled_;
};
