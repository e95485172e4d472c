#pragma once

#include <QObject>

// Voice-message recording and playback.
// Stand-in: only what the client uses; the full interface is still to come.
class IAudioDeviceRepository : public QObject
{
    Q_OBJECT

public:
    explicit IAudioDeviceRepository(QObject* parent = nullptr)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("IAudioDeviceRepository"));
    }
    ~IAudioDeviceRepository() override = default;
};
