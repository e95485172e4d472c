#pragma once

#include "core/components/corecomponent.h"
#include "core/models/analyticseventtype.h"
#include "core/api/pushtokentype.h"
#include "core/models/reauthorizereason.h"

#include <QByteArray>
#include <QString>

// The service-information model: the server's service notices, background
// and foreground reports, push tokens, and the short PIN and biometric key
// kept in its settings section. Lives on the core execution thread and is
// called there directly.
class ServiceInfoModelInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // The answer comes as callbackSaveAppleVoipTokenResult.
    virtual void requestSaveAppleVoipToken(const QByteArray& token, qint64 salt) = 0;
    // Stores a changed token and sends it to the server while online.
    virtual void requestSaveTokenV2(const QByteArray& token, CoreApi::PushTokenType type) = 0;
    // Sets or clears the core's ApplicationInBackground flag and tells the
    // server when it may.
    virtual void didEnterBackground() = 0;
    virtual void didEnterForeground() = 0;

    virtual QString getShortPin() = 0;
    // Stores the PIN; on success emits callbackPincodeChanged(old, new).
    virtual bool setShortPin(const QString& pin) = 0;
    virtual bool checkShortPin(const QString& pin) = 0;
    virtual bool hasShortPin() = 0;
    // Stores the key; on success emits callbackBiometricKeyChanged(PIN, key).
    virtual bool setBiometricKey(const QString& key) = 0;
    virtual bool hasBiometricKey() = 0;
    virtual QString getBiometricKey() = 0;

    // Whether the front connection is in its connected mode.
    virtual bool checkFrontendMode() = 0;
    // The text mark the front server sent with its last login result.
    virtual QString getServerTextMark() = 0;
    // Handed on to the service API, which discards it.
    virtual void addAnalyticsEvent(CoreApi::AnalyticsEventType type, const QString& properties,
                                   const QString& userProperties) = 0;

signals:
    void callbackSaveAppleVoipTokenResult(qulonglong opaqueData, qulonglong resultCode);
    void callbackFirewallWarning();
    void callbackClientVersionNotSupported();
    void callbackDeviceDeletedByUser();
    void callbackNeedRepeatAuthorization(::CoreApi::ReauthorizeReason reason);
    void callbackConnectionPreempted(QByteArray otherDeviceName);
    void callbackPincodeChanged(QString oldPin, QString newPin);
    void callbackBiometricKeyChanged(QString pin, QString newKey);
};
