#pragma once

#include "core/storages/localcontactsunencryptedstorageinterface.h"

#include <QSqlQuery>

#include <memory>

class QThread;

namespace zorvek {

// The contact hashes in the table Contacts of the unencrypted database.
// Its statements are prepared on first use and kept until de-initialisation;
// callers use the storage from one thread at a time.
class LocalContactsUnencryptedStorage : public LocalContactsUnencryptedStorageInterface
{
    Q_OBJECT

public:
    LocalContactsUnencryptedStorage(const std::shared_ptr<QThread>& thread, QSqlDatabase database);
    ~LocalContactsUnencryptedStorage() override;

public slots:
    bool addContactPending(const QByteArray& hash) override;
    bool confirmContact(const QByteArray& hash) override;
    bool markContactRemoved(const QByteArray& hash) override;
    bool removeMarkedContact(const QByteArray& hash) override;
    // Pads the set with count random confirmed entries, in one transaction.
    bool generateTrash(quint64 count) override;
    bool isEmpty() override;
    bool addContact(const QByteArray& hash) override;
    bool contains(const QByteArray& hash) override;
    // Confirms the unconfirmed rows whose hash is in the set and drops the
    // rows marked for removal whose hash is not.
    void checkConsistency(const QSet<QByteArray>& hashes) override;

protected:
    void doDeinitialize() override;
    bool migrate(int fromVersion) override;
    int version() const override;
    QStringList createTablesQueries() const override;

private:
    bool execHashStatement(std::unique_ptr<QSqlQuery>& query, const char* statement, const QByteArray& hash);

    std::unique_ptr<QSqlQuery> addPendingQuery_;
    std::unique_ptr<QSqlQuery> addQuery_;
    std::unique_ptr<QSqlQuery> confirmQuery_;
    std::unique_ptr<QSqlQuery> markRemovedQuery_;
    std::unique_ptr<QSqlQuery> removeMarkedQuery_;
    std::unique_ptr<QSqlQuery> containsQuery_;
    std::unique_ptr<QSqlQuery> unconfirmedQuery_;
    std::unique_ptr<QSqlQuery> countQuery_;
};

}  // namespace zorvek
