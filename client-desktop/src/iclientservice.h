#pragma once

#include <QObject>

// Base of every desktop service: the client starts each one after creating
// it and stops it at shut-down. A service that needs neither keeps the
// defaults.
class IClientService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~IClientService() override = default;

public slots:
    virtual void start() {}
    virtual void stop() {}
};
