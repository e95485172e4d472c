/*
 * Declares what the UI may ask of the service level and what it is told unasked; it holds no state
 * and no logic. Questions with an immediate answer return it directly, while the background and
 * foreground notices are slots that answer through a delegate carrying a bool. News from the core
 * travels the other way, as signals, so a listener connects to these instead of asking again and
 * again.
 */
#pragma once

#include "core/components/corecomponent.h"
#include "core/components/delegate.h"
#include "core/controllers/uifacing/onlinestatus.h"
#include "core/models/analyticseventtype.h"
#include "core/models/reauthorizereason.h"

#include <QByteArray>
#include <QString>

using DidEnterBackgroundResultDelegate = Delegate<void(bool)>;
using DidEnterForegroundResultDelegate = Delegate<void(bool)>;

namespace CoreApi {

// The desktop's face of the service level: online state, the server's
// service warnings, background and foreground, and the PIN and biometric key.
class ServiceInfoGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    virtual void setPushToken(const QString& token, int type) = 0;
    // Readable from any thread.
    virtual int onlineStatus() = 0;
    virtual bool setPincode(const QString& pin) = 0;
    virtual bool checkPincode(const QString& pin) = 0;
    virtual bool isPincodeSet() = 0;
    virtual bool setBiometricKey(const QString& key) = 0;
    virtual bool isBiometricKeySet() = 0;
    virtual bool isFrontendConnected() = 0;
    virtual QString serverTextMark() = 0;
    // The front server's host.
    virtual QString serverAddress() = 0;

public slots:
    virtual void didEnterBackground(DidEnterBackgroundResultDelegate delegate) = 0;
    virtual void didEnterForeground(DidEnterForegroundResultDelegate delegate) = 0;
    virtual void addAnalyticsEvent(::CoreApi::AnalyticsEventType type, const QString& properties) = 0;

signals:
    void callbackFirewallWarning();
    // The signal carries an OnlineStatus while onlineStatus() returns a plain int, so the two
    // sources of the same state differ in type.
    void callbackOnlineStatusChanged(::CoreApi::OnlineStatus status);
    void callbackConnectionPreempted(QByteArray otherDeviceName);
    void callbackClientVersionNotSupported();
    void callbackDeviceDeletedByUser();
    void callbackNeedRepeatAuthorization(::CoreApi::ReauthorizeReason reason);
};

}  // namespace CoreApi
