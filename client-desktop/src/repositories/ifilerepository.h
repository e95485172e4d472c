#pragma once

#include <QObject>

// Files kept in the encrypted container.
// Stand-in: only what the client uses; the full interface is still to come.
class IFileRepository : public QObject
{
    Q_OBJECT

public:
    explicit IFileRepository(QObject* parent = nullptr)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("IFileRepository"));
    }
    ~IFileRepository() override = default;

    // Empties the file cache.
    virtual void clearCache() = 0;
};
