#pragma once

// The service-information API without a server: its calls are recorded, each
// token upload gets the next request number, and tests emit its signals.
// Header-only: only tests that link the network library use it.

#include "core/api/serviceinfoapiinterface.h"

#include <QList>
#include <QStringList>

class RecordingServiceInfoApi : public ServiceInfoApiInterface
{
public:
    struct TokenUpload
    {
        quint64 opaque;
        QByteArray token;
        qint64 salt;
        CoreApi::PushTokenType type;
    };

    RecordingServiceInfoApi()
        : ServiceInfoApiInterface(false)
    {
    }

    void requestSaveAppleVoipToken(QByteArray token, qint64 salt) override
    {
        calls << QStringLiteral("voip:") + QString::fromUtf8(token) + QLatin1Char(':') + QString::number(salt);
    }
    quint64 requestSaveTokenV2(QByteArray token, qint64 salt, CoreApi::PushTokenType type) override
    {
        const quint64 opaque = ++lastOpaque;
        uploads.append(TokenUpload{opaque, token, salt, type});
        return opaque;
    }
    void didEnterBackground() override { calls << QStringLiteral("background"); }
    void didEnterForeground() override { calls << QStringLiteral("foreground"); }
    bool isTester() override { return tester; }
    QString textMark() override { return mark; }
    void setReservedOption(int value) override { calls << QStringLiteral("reserved:") + QString::number(value); }
    void addAnalyticsEvent(int type, QString first, QString second) override
    {
        calls << QStringLiteral("analytics:") + QString::number(type) + QLatin1Char(':') + first + QLatin1Char(':')
                + second;
    }

    QStringList calls;
    QList<TokenUpload> uploads;
    quint64 lastOpaque = 0x100;
    bool tester = false;
    QString mark;
};
