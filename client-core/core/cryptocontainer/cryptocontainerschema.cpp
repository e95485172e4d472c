// Schema creation and migrations of CryptoContainer.
#include "core/cryptocontainer/containerschema.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/cryptocontainerlog.h"
#include "core/utils/dcheckmessage.h"

#include <QSqlError>
#include <QSqlQuery>

namespace CoreApi {

// Creates the schema if asked and then checks the version in both cases. A new container stays in
// the single transaction opened here, because its version row already holds the current number and
// migrateIfNeeded returns at once. For an older container migrate commits that transaction and
// opens its own, so a later rollback here undoes only the step that was still open.
bool CryptoContainer::createTablesInternal(bool create)
{
    // A QSqlDatabase copy is a handle to the same connection, so this transaction also covers what
    // migrateIfNeeded runs through database_.
    QSqlDatabase db = database_;
    if (!db.transaction())
        return false;

    if (create) {
        // The order matters: the versions table must exist before its row is inserted, and the
        // indexes appended below need their tables.
        QStringList statements = {
            QString::fromLatin1(ContainerSchema::kCreateVersionsTable),
            QStringLiteral("INSERT INTO storageMigrationVersionsTable(key, value) VALUES('%1', %2)")
                .arg(QString::fromLatin1(ContainerSchema::kVersionKey))
                .arg(ContainerSchema::kCurrentVersion),
            QString::fromLatin1(ContainerSchema::kCreateThumbnails),
            QString::fromLatin1(ContainerSchema::kCreateINodes),
            QString::fromLatin1(ContainerSchema::kCreateXAttr),
            QString::fromLatin1(ContainerSchema::kCreateFileChains),
            QString::fromLatin1(ContainerSchema::kCreateFiles),
            QString::fromLatin1(ContainerSchema::kCreateDirs),
        };
        statements += ContainerSchema::newContainerIndexes();
        QSqlQuery query(db);
        for (const QString& statement : qAsConst(statements)) {
            if (!query.exec(statement)) {
                qCWarning(lcCryptoContainer) << objectName() << "createTablesInternal" << statement
                                             << "failed:" << query.lastError().text();
                db.rollback();
                return false;
            }
        }
        query.finish();
        // The root comes first because the second directory lies beneath it; both need the tables
        // created above.
        if (!createDirectory(QStringLiteral("/")) || !createDirectory(QStringLiteral("/.chats"))) {
            db.rollback();
            return false;
        }
    }

    if (!migrateIfNeeded()) {
        db.rollback();
        return false;
    }
    return db.commit();
}

// Compares the stored version with kCurrentVersion: older runs the remaining steps, equal changes
// nothing, newer is refused. A failing query or an unreadable value returns false, which
// createTablesInternal answers with a rollback.
bool CryptoContainer::migrateIfNeeded()
{
    QSqlQuery query(database_);
    if (!query.exec(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key = '")
                    + QString::fromLatin1(ContainerSchema::kVersionKey) + QStringLiteral("'"))) {
        qCCritical(lcCryptoContainer) << objectName() << "migrateIfNeeded"
                                      << "failed:" << query.lastError().text();
        return false;
    }
    // A versions table without this key counts as version 0, so every step from 1 upward is run.
    if (!query.next())
        return migrate(0);
    bool valid = false;
    const int version = query.value(0).toInt(&valid);
    // SQLite refuses to drop a table while a SELECT is still active on the same connection, so the
    // row is released before migrate may start.
    query.finish();
    // A negative version is as unreadable as a non-number.
    if (!valid || version < 0)
        return false;
    if (version < ContainerSchema::kCurrentVersion)
        return migrate(version);
    if (version == ContainerSchema::kCurrentVersion)
        return true;
    DCHECK(false) << "Wrong migration version, previous is greater than current";
    return false;
}

// Runs the steps after previousVersion one by one: a stored 1 starts with step 2. It expects the
// caller's transaction to be open and leaves one open again on success, since createTablesInternal
// still commits afterwards.
bool CryptoContainer::migrate(int previousVersion)
{
    QSqlDatabase db = database_;
    QSqlQuery query(db);
    for (int version = previousVersion + 1; version <= ContainerSchema::kCurrentVersion; ++version) {
        qCInfo(lcCryptoContainer) << objectName() << "CryptoContainer migration to version:" << version;
        // Foreign keys can only be switched outside a transaction: each step
        // is committed on its own, so an interrupted migration resumes.
        db.commit();
        // With foreign keys enforced, dropping a table first deletes its rows, and that would
        // cascade into the tables that refer to it.
        query.exec(QStringLiteral("PRAGMA foreign_keys=off"));
        // Older builds renamed tables without touching the references of
        // other tables; so must this one, or a table that already refers
        // to the iNodes ends up naming the dropped old one.
        const bool renames = version == 3;
        if (renames)
            query.exec(QStringLiteral("PRAGMA legacy_alter_table=on"));
        db.transaction();

        const QStringList statements = ContainerSchema::migrationStep(version);
        for (const QString& statement : statements) {
            if (renames)
                qCDebug(lcCryptoContainer) << "migrate" << "Exec migration query:" << statement;
            if (query.exec(statement))
                continue;
            if (renames) {
                qCDebug(lcCryptoContainer) << "migrate" << "Failed to execute:" << query.lastError().text();
                db.rollback();
            }
            if (renames)
                query.exec(QStringLiteral("PRAGMA legacy_alter_table=off"));
            // The other steps leave their transaction open here, and createTablesInternal rolls it
            // back. Steps committed earlier stay in place.
            return false;
        }

        // The version row shares the step's transaction: if the process dies during step 3, the
        // row still says 2 and the next run begins with 3 again.
        query.exec(QStringLiteral("INSERT OR REPLACE INTO storageMigrationVersionsTable(key, value) VALUES('")
                   + QString::fromLatin1(ContainerSchema::kVersionKey) + QStringLiteral("', '")
                   + QString::number(version) + QStringLiteral("')"));
        db.commit();
        if (renames)
            query.exec(QStringLiteral("PRAGMA legacy_alter_table=off"));
        query.exec(QStringLiteral("PRAGMA foreign_keys=on"));
        // The caller's transaction was ended by the first step; give it a
        // fresh one, so that its own commit reports real failures.
        if (version == ContainerSchema::kCurrentVersion)
            db.transaction();
    }
    return true;
}

}  // namespace CoreApi
