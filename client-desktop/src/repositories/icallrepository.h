#pragma once

#include <QObject>

// The desktop's way to the core's calls.
// Stand-in: only what the client uses; the full interface is still to come.
class ICallRepository : public QObject
{
    Q_OBJECT

public:
    explicit ICallRepository(QObject* parent = nullptr)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("ICallRepository"));
    }
    ~ICallRepository() override = default;
};
