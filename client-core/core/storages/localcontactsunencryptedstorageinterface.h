#pragma once

#include "core/storages/abstractlocalstorage.h"

#include <QByteArray>
#include <QSet>

namespace zorvek {

// The account's contact hashes with a status each (0 added and not yet
// confirmed, 1 confirmed, 2 marked for removal), readable without the
// container.
class LocalContactsUnencryptedStorageInterface : public AbstractLocalStorage
{
    Q_OBJECT

public:
    explicit LocalContactsUnencryptedStorageInterface(QSqlDatabase database)
        : AbstractLocalStorage(std::move(database), QStringLiteral("LocalContactsUnencryptedStorage"))
    {
    }

public slots:
    virtual bool addContactPending(const QByteArray& hash) = 0;
    virtual bool confirmContact(const QByteArray& hash) = 0;
    virtual bool markContactRemoved(const QByteArray& hash) = 0;
    virtual bool removeMarkedContact(const QByteArray& hash) = 0;
    virtual bool generateTrash(quint64 count) = 0;
    virtual bool isEmpty() = 0;
    virtual bool addContact(const QByteArray& hash) = 0;
    virtual bool contains(const QByteArray& hash) = 0;
    virtual void checkConsistency(const QSet<QByteArray>& hashes) = 0;
};

}  // namespace zorvek
