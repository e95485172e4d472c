/*
 * Brings an account database of an older layout up to version 3, where the certificates of an
 * account sit beside its private keys in AccountKeys. migrate() picks the entry point by version:
 * version 0 first has its tables rebuilt by migrateFromVersion0(), and each version below 3 then
 * passes the reqId update and migrateFromVersion2(). The two halves meet in reqId, which must be
 * equal in a key row and its certificate row by the time the second half runs. A step that fails
 * ends the run with false.
 */
#include "localaccountstorage.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

namespace {

Q_LOGGING_CATEGORY(lcAccountStorageMigration, "c.accnt.st")

// Runs a statement of the migration; a failure is logged with its text.
bool runAccountMigrationStep(QSqlQuery& query, const QString& sql = QString())
{
    // An empty sql means that the caller has already prepared and bound the query; a given text is
    // run directly and replaces whatever the query held.
    const bool ok = sql.isEmpty() ? query.exec() : query.exec(sql);
    if (!ok)
        qCDebug(lcAccountStorageMigration) << (sql.isEmpty() ? query.lastQuery() : sql)
                                           << query.lastError().text();
    return ok;
}

}  // namespace

bool LocalAccountStorage::migrate(int fromVersion)
{
    if (fromVersion >= 3)
        return true;
    // One transaction for every step: the base records the version and
    // commits, so a stop anywhere leaves schema and version as they were.
    transaction();
    if (fromVersion == 0 && !migrateFromVersion0())
        return false;
    {
        QSqlQuery query(database_);
        // NULL equals nothing in SQL, so a row without reqId would miss the match in
        // migrateFromVersion2() and its certificates would go with the dropped table. After
        // migrateFromVersion0() no such row is left and this changes nothing.
        if (!runAccountMigrationStep(query, QStringLiteral("UPDATE AccountCredentialCerts SET reqId=1 WHERE reqId IS NULL")))
            return false;
    }
    return migrateFromVersion2();
}

bool LocalAccountStorage::migrateFromVersion0()
{
    QSqlQuery query(database_);
    // The order matters: each rename frees the name for the new table, while the old rows stay
    // readable under the _old name for the copies below. Entries 0 and 1 of createTablesQueries()
    // have to create Accounts and AccountCredentials. AccountKeys is spelled out here without
    // loginCert and encCert, because migrateFromVersion2() adds them and SQLite refuses to add a
    // column that exists.
    const QStringList tables{
        QStringLiteral("ALTER TABLE Accounts RENAME TO Accounts_old"), createTablesQueries().at(0),
        QStringLiteral("ALTER TABLE AccountCredentials RENAME TO AccountCredentials_old"), createTablesQueries().at(1),
        QStringLiteral("CREATE TABLE IF NOT EXISTS AccountKeys(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,accountId "
                       "INTEGER NOT NULL,reqId INTEGER,loginPrivKey BLOB,encPrivKey BLOB,state "
                       "INTEGER,UNIQUE(reqId),FOREIGN KEY(accountId) REFERENCES Accounts(id) ON UPDATE CASCADE ON "
                       "DELETE CASCADE)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS AccountCredentialCerts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT "
                       "NULL,AccountCredentialHash INTEGER,reqId INTEGER,loginCert BLOB,encCert "
                       "BLOB,UNIQUE(reqId),FOREIGN KEY(AccountCredentialHash) REFERENCES AccountCredentials(hash) ON "
                       "UPDATE CASCADE ON DELETE CASCADE)"),
    };
    for (const QString& statement : tables) {
        if (!runAccountMigrationStep(query, statement))
            return false;
    }
    // One account at most is carried over: a row that has both private keys. Without such a row
    // the insert succeeds but copies nothing, which the check of accountId below turns into a
    // failure.
    if (!runAccountMigrationStep(
            query, QStringLiteral("INSERT INTO Accounts (id, contactId, deviceHash, deviceUniqueHash, deviceName) SELECT "
                                  "id, contactId, deviceHash, deviceUniqueHash, deviceName FROM Accounts_old WHERE "
                                  "loginPrivKey IS NOT NULL AND encPrivKey IS NOT NULL LIMIT 1")))
        return false;
    // The last insert id of the connection may come from an earlier insert:
    // only a copied row makes it the account's.
    const QVariant accountId = query.numRowsAffected() > 0 ? query.lastInsertId() : QVariant();
    if (!accountId.isValid()) {
        qCDebug(lcAccountStorageMigration) << "invalid acoount_id";
        return false;
    }
    if (!runAccountMigrationStep(query, QStringLiteral("INSERT INTO AccountCredentials (hash, accountId, original, "
                                                       "type)SELECT hash, accountId, original, type FROM "
                                                       "AccountCredentials_old WHERE loginCert IS NOT NULL AND encCert "
                                                       "IS NOT NULL")))
        return false;
    // The copied credentials may name an account that was left behind, so all of them are assigned
    // to the one that was copied.
    query.prepare(QStringLiteral("UPDATE AccountCredentials SET accountId=:accountId"));
    query.bindValue(QStringLiteral(":accountId"), accountId);
    if (!runAccountMigrationStep(query))
        return false;
    // Uses the same filter and limit as the copy of the account. A single row also lets the next
    // update set reqId to 1 without a WHERE and still keep UNIQUE(reqId).
    if (!runAccountMigrationStep(query, QStringLiteral("INSERT INTO AccountKeys (accountId, loginPrivKey, encPrivKey) "
                                                       "SELECT id, loginPrivKey, encPrivKey FROM Accounts_old WHERE "
                                                       "loginPrivKey IS NOT NULL AND encPrivKey IS NOT NULL  LIMIT 1")))
        return false;
    query.prepare(QStringLiteral("UPDATE AccountKeys SET accountId=:accountId, reqId=1, state=:state"));
    query.bindValue(QStringLiteral(":accountId"), accountId);
    query.bindValue(QStringLiteral(":state"), static_cast<int>(CoreApi::CertificateState::Current));
    if (!runAccountMigrationStep(query))
        return false;
    if (!runAccountMigrationStep(query, QStringLiteral("INSERT INTO AccountCredentialCerts (AccountCredentialHash, "
                                                       "loginCert, encCert) SELECT hash, loginCert, encCert FROM "
                                                       "AccountCredentials_old WHERE loginCert IS NOT NULL AND encCert "
                                                       "IS NOT NULL")))
        return false;
    // Pairs the certificates with the key row, which got reqId 1 above: migrateFromVersion2()
    // reads 1 from here and updates the AccountKeys row whose reqId is 1.
    if (!runAccountMigrationStep(query, QStringLiteral("UPDATE AccountCredentialCerts SET reqId=1")))
        return false;
    qCDebug(lcAccountStorageMigration) << "local account storage migration 1 completed!";
    return true;
}

bool LocalAccountStorage::migrateFromVersion2()
{
    QSqlQuery query(database_);
    if (!runAccountMigrationStep(query, QStringLiteral("ALTER TABLE AccountKeys ADD COLUMN loginCert BLOB"))
        || !runAccountMigrationStep(query, QStringLiteral("ALTER TABLE AccountKeys ADD COLUMN encCert BLOB")))
        return false;
    QSqlQuery certificates(database_);
    if (!runAccountMigrationStep(certificates,
                                 QStringLiteral("SELECT reqid, loginCert, encCert FROM AccountCredentialCerts")))
        return false;
    QSqlQuery update(database_);
    // Needs a query of its own: executing the update on certificates would discard the result that
    // the loop is still reading.
    update.prepare(QStringLiteral("UPDATE AccountKeys SET loginCert=:loginCert, encCert=:encCert WHERE reqId =:reqId"));
    while (certificates.next()) {
        update.bindValue(QStringLiteral(":loginCert"), certificates.value(1));
        update.bindValue(QStringLiteral(":encCert"), certificates.value(2));
        update.bindValue(QStringLiteral(":reqId"), certificates.value(0));
        // A reqId without a key row updates nothing and is no error; the loop goes on.
        if (!runAccountMigrationStep(update))
            return false;
    }
    // Ends the read first, since SQLite refuses to drop a table that an active SELECT still uses.
    certificates.finish();
    if (!runAccountMigrationStep(query, QStringLiteral("DROP TABLE AccountCredentialCerts;")))
        return false;
    qCDebug(lcAccountStorageMigration) << "local account storage migration 2 completed!";
    return true;
}
