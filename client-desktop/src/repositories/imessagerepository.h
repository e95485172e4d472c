#pragma once

#include <QObject>

// Chat messages as cached entries.
// Stand-in: only what the client uses; the full interface is still to come.
class IMessageRepository : public QObject
{
    Q_OBJECT

public:
    explicit IMessageRepository(QObject* parent = nullptr)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("IMessageRepository"));
    }
    ~IMessageRepository() override = default;

    // Empties the message cache.
    virtual void clearCache() = 0;
};
