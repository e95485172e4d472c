/*
 * Declares a login check that start sets going, the connection's signals move along, and finished
 * ends.
 */
#pragma once

#include "core/datamodels/deviceidentity.h"
#include "core/models/checkloginresult.h"
#include "core/network/frontendconnectioninterface.h"

#include <QObject>

#include <memory>

// Asks the front server, on an anonymous session, whether a login is free.
class CheckLoginAvailableTask : public QObject
{
    Q_OBJECT

public:
    explicit CheckLoginAvailableTask(std::shared_ptr<FrontendConnectionInterface> connection);

    virtual void start(QString login, DeviceIdentity device);

signals:
    void finished(CoreApi::CheckLoginResult res);

public slots:
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onCheckLoginResult(quint64 opaqueData, quint64 resultCode);

private:
    void sendCheck();

    std::shared_ptr<FrontendConnectionInterface> connection_;
    // SHA-256 of the lowered login, kept so a reconnect can send it again.
    QByteArray loginHash_;
    DeviceIdentity device_;
    // Opaque of the latest request, 0 when none is awaited.
    quint64 pendingOpaque_ = 0;
    // True from start until the matching answer.
    bool engaged_ = false;
};
