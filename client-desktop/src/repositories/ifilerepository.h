#pragma once

#include "core/components/delegate.h"

#include <QByteArray>
#include <QObject>

using FileThumbnailDelegate = Delegate<void(qint64, QByteArray)>;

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
    // The file's thumbnail bytes, empty without a core. GUI thread.
    virtual void requestFileThumbnail(qint64 fileId, FileThumbnailDelegate delegate) = 0;
};
