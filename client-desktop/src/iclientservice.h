#pragma once

#include <QObject>

// Base of the desktop services: the Client starts each one after creating it
// and stops it when the event loop has ended.
class IClientService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    virtual void start() = 0;
    virtual void stop() = 0;
};
