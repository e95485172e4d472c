#pragma once

#include "core/api/serviceinfoapiinterface.h"

#include <QLoggingCategory>
#include <QMap>

#include <memory>

class CoreThread;
class FrontendConnectionInterface;

Q_DECLARE_LOGGING_CATEGORY(lcServiceInfoApi)

// Passes the front server's service notices on, registers push tokens,
// switches the connection between background and foreground reconnecting,
// and reads the channels to subscribe from the client settings. Lives on the
// core's execution thread; the front connection on its own.
class ServiceInfoApi : public ServiceInfoApiInterface
{
    Q_OBJECT

public:
    ServiceInfoApi(const std::shared_ptr<CoreThread>& thread,
                   std::shared_ptr<FrontendConnectionInterface> frontendConnection);
    ~ServiceInfoApi() override;

    // The token kind sent for a push-token type; every type has one.
    static quint8 pushTokenKind(CoreApi::PushTokenType type);
    static QString pushTokenTypeName(CoreApi::PushTokenType type);
    // The channels the settings name for the contour; empty when none.
    static QStringList channelsToSubscribe(const QMap<QString, QString>& clientSettings, uchar contourInfo);

public slots:
    void requestSaveAppleVoipToken(QByteArray token, qint64 salt) override;
    quint64 requestSaveTokenV2(QByteArray token, qint64 salt, CoreApi::PushTokenType type) override;
    void didEnterBackground() override;
    void didEnterForeground() override;
    bool isTester() override;
    QString textMark() override;
    void setReservedOption(int value) override;
    void addAnalyticsEvent(int type, QString first, QString second) override;

    void onClientSettingsResult(QMap<QString, QString> clientSettings, uchar contourInfo,
                                qulonglong clientSettingsHash, bool changed);

protected:
    bool doInitialize() override;

private:
    std::shared_ptr<FrontendConnectionInterface> frontendConnection_;
};
