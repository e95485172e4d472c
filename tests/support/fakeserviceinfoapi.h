#pragma once

// The service-information API without a server: tests emit its signals.
// Header-only: only tests that link the network library use it.

#include "core/api/serviceinfoapiinterface.h"

class FakeServiceInfoApi : public ServiceInfoApiInterface
{
public:
    FakeServiceInfoApi()
        : ServiceInfoApiInterface(false)
    {
    }

    void requestSaveAppleVoipToken(QByteArray, qint64) override {}
    quint64 requestSaveTokenV2(QByteArray, qint64, CoreApi::PushTokenType) override { return 0; }
    void didEnterBackground() override {}
    void didEnterForeground() override {}
    bool isTester() override { return false; }
    QString textMark() override { return QString(); }
    void setReservedOption(int) override {}
    void addAnalyticsEvent(int type, QString first, QString second) override
    {
        analyticsEvents.append(QStringList{QString::number(type), first, second});
    }

    QList<QStringList> analyticsEvents;
};
