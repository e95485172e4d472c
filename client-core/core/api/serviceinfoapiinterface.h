#pragma once

#include "core/api/pushtokentype.h"
#include "core/components/corecomponent.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The front server's service notices, push-token registration, background
// and foreground, and the channels the client subscribes to, as the core's
// service-information model sees them.
class ServiceInfoApiInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

public slots:
    virtual void requestSaveAppleVoipToken(QByteArray token, qint64 salt) = 0;
    // The opaque the request carries; its result comes with it.
    virtual quint64 requestSaveTokenV2(QByteArray token, qint64 salt, CoreApi::PushTokenType type) = 0;
    virtual void didEnterBackground() = 0;
    virtual void didEnterForeground() = 0;
    virtual bool isTester() = 0;
    virtual QString textMark() = 0;
    virtual void setReservedOption(int value) = 0;
    virtual void addAnalyticsEvent(int type, QString first, QString second) = 0;

signals:
    void callbackSaveAppleVoipTokenResult(qulonglong opaqueData, qulonglong resultCode);
    void callbackSaveTokenV2Result(qulonglong opaqueData, qulonglong resultCode);
    void callbackFirewallWarning();
    void callbackClientVersionNotSupported();
    void callbackDeviceDeletedByUser();
    void callbackNeedRepeatAuthorization(int reason);
    void callbackChannelsToSubscribeReceived(QStringList channelsUrls);
    void callbackConnectionPreempted(QByteArray otherDeviceName);
    void callbackDidEnterForeground();
    void callbackDidEnterBackground();
};
