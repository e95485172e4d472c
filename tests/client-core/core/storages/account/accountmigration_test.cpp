/*
 * Checks that account tables in the layouts of versions 0, 1 and 2 are brought to version 3
 * without losing the usable account. Each test writes an old layout and its rows with plain SQL
 * and then initializes a storage on the same connection, since the migration runs inside
 * initialize(). The results are compared as text rows, with columns joined by "|" and blobs in
 * hex, and partly through loadAccount(). A version 0 file that holds no complete key pair must
 * fail to initialize and stay unchanged.
 */
#include "accountstoragetestsupport.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace {

// Schemas the account tables had before version 3.
const char kAccountsV0[] =
    "CREATE TABLE Accounts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,contactId INTEGER NOT NULL,deviceHash "
    "INTEGER,deviceUniqueHash BLOB,deviceName TEXT,serverAddress TEXT,loginPrivKey BLOB,encPrivKey "
    "BLOB,UNIQUE(deviceHash),UNIQUE(contactId),FOREIGN KEY(contactId) REFERENCES Contacts(id) ON UPDATE CASCADE ON "
    "DELETE CASCADE)";
// In version 0 the certificates sit in the credential row and the private keys in the account row,
// so there is no reqId to pair them by.
const char kAccountCredentialsV0[] =
    "CREATE TABLE AccountCredentials(hash BLOB PRIMARY KEY NOT NULL,accountId INTEGER NOT NULL,original TEXT,type "
    "INTEGER NOT NULL,loginCert BLOB,encCert BLOB,FOREIGN KEY(accountId) REFERENCES Accounts(id) ON UPDATE CASCADE "
    "ON DELETE CASCADE)";
const char kAccountsV1[] =
    "CREATE TABLE Accounts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,contactId INTEGER NOT NULL,deviceHash "
    "INTEGER,deviceUniqueHash BLOB,deviceName TEXT,serverAddress TEXT,UNIQUE(deviceHash),UNIQUE(contactId),FOREIGN "
    "KEY(contactId) REFERENCES Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE)";
const char kAccountCredentialsV1[] =
    "CREATE TABLE AccountCredentials(hash BLOB PRIMARY KEY NOT NULL,accountId INTEGER NOT NULL,original TEXT,type "
    "INTEGER NOT NULL,FOREIGN KEY(accountId) REFERENCES Accounts(id) ON UPDATE CASCADE ON DELETE CASCADE)";
// From version 1 on an account can have several key pairs, told apart by reqId.
const char kAccountKeysV1[] =
    "CREATE TABLE AccountKeys(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,accountId INTEGER NOT NULL,reqId "
    "INTEGER,loginPrivKey BLOB,encPrivKey BLOB,state INTEGER,UNIQUE(reqId),FOREIGN KEY(accountId) REFERENCES "
    "Accounts(id) ON UPDATE CASCADE ON DELETE CASCADE)";
// The hash column is declared INTEGER but takes the blob hash unchanged, as SQLite does not
// convert blobs. UNIQUE(reqId) still allows NULL.
const char kAccountCredentialCertsV1[] =
    "CREATE TABLE AccountCredentialCerts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,AccountCredentialHash "
    "INTEGER,reqId INTEGER,loginCert BLOB,encCert BLOB,UNIQUE(reqId),FOREIGN KEY(AccountCredentialHash) REFERENCES "
    "AccountCredentials(hash) ON UPDATE CASCADE ON DELETE CASCADE)";

class AccountMigrationTest : public AccountDbTest
{
protected:
    // Has to run before the storage is initialized, which is when the recorded version decides
    // where the migration begins.
    void recordAccountVersion(int value)
    {
        sql(QStringLiteral("INSERT INTO storageMigrationVersionsTable(key, value) VALUES('LocalAccountStorage', %1)")
                .arg(value));
    }

    // certReqId is pasted into the SQL as text, so "NULL" gives a real NULL and "1" a number. The
    // account belongs to contact 5, which the fixture's SetUp inserts; rows go in parents first
    // because foreign keys are enforced.
    void makeVersion1(const char* certReqId)
    {
        sql(QString::fromLatin1(kAccountsV1));
        sql(QString::fromLatin1(kAccountCredentialsV1));
        sql(QString::fromLatin1(kAccountKeysV1));
        sql(QString::fromLatin1(kAccountCredentialCertsV1));
        sql(QStringLiteral("INSERT INTO Accounts(id, contactId, deviceHash, deviceName) VALUES(1, 5, 42, 'Desk')"));
        sql(QStringLiteral("INSERT INTO AccountCredentials VALUES(x'0a0b', 1, 'bob', 0)"));
        // Two pairs with different states, 2 for reqId 1 and 1 for reqId 4, so a mix-up of pairs
        // or states shows in the result.
        sql(QStringLiteral("INSERT INTO AccountKeys(accountId, reqId, loginPrivKey, encPrivKey, state) "
                           "VALUES(1, 1, x'11', x'12', 2), (1, 4, x'41', x'42', 1)"));
        sql(QStringLiteral("INSERT INTO AccountCredentialCerts(AccountCredentialHash, reqId, loginCert, encCert) "
                           "VALUES(x'0a0b', %1, x'c1', x'c2'), (x'0a0b', 4, x'd1', x'd2')")
                .arg(QString::fromLatin1(certReqId)));
    }

    // The schema part covers the whole database, so a table left behind or renamed by a failed
    // migration, such as Accounts_old, changes the result too. Sorting by name keeps two snapshots
    // comparable.
    QStringList accountSchemaAndRows() const
    {
        QStringList all = rows(QStringLiteral("SELECT name, sql FROM sqlite_master ORDER BY name"));
        for (const char* table : {"Accounts", "AccountCredentials", "storageMigrationVersionsTable"})
            all += rows(QStringLiteral("SELECT * FROM %1").arg(QString::fromLatin1(table)));
        return all;
    }
};

TEST_F(AccountMigrationTest, FromVersion0MovesKeysAndCertificates)
{
    sql(QString::fromLatin1(kAccountsV0));
    sql(QString::fromLatin1(kAccountCredentialsV0));
    // Only the row with both keys is the account.
    sql(QStringLiteral("INSERT INTO Contacts(id) VALUES(6)"));
    // contactId and deviceHash are both unique, so the incomplete row needs a contact and a hash
    // of its own.
    sql(QStringLiteral("INSERT INTO Accounts(id, contactId, deviceHash, deviceName, loginPrivKey, encPrivKey) "
                       "VALUES(1, 6, 41, 'half', x'aa', NULL), (2, 5, 42, 'Desk', x'b1', x'b2')"));
    sql(QStringLiteral("INSERT INTO AccountCredentials VALUES(x'0a0b', 2, 'bob', 0, x'c1', x'c2'), "
                       "(x'0c0d', 2, 'old', 0, NULL, NULL)"));

    // Created before start(), because the migration steps log while the storage initializes.
    LogCapture log("c.accnt.st", QtDebugMsg);
    auto storage = start();
    ASSERT_TRUE(storage->isInitialized());
    EXPECT_TRUE(log.lines().join('\n').contains("local account storage migration 1 completed!"));
    EXPECT_TRUE(log.lines().join('\n').contains("local account storage migration 2 completed!"));

    EXPECT_EQ(rows(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key='LocalAccountStorage'")),
              QStringList{QStringLiteral("3")});
    // Account 2 gets a single pair: keys b1 and b2 from its account row, certificates c1 and c2
    // from its credential row, with reqId 1 and state 1 filled in by the migration.
    EXPECT_EQ(rows(QStringLiteral("SELECT accountId, reqId, loginPrivKey, encPrivKey, state, loginCert, encCert "
                                  "FROM AccountKeys")),
              QStringList{QStringLiteral("2|1|b1|b2|1|c1|c2")});
    EXPECT_EQ(rows(QStringLiteral("SELECT id, contactId, deviceHash, deviceName FROM Accounts")),
              QStringList{QStringLiteral("2|5|42|Desk")});
    // The credential 'old' has no certificates and is not carried over.
    EXPECT_EQ(rows(QStringLiteral("SELECT hash, accountId, original, type FROM AccountCredentials")),
              QStringList{QStringLiteral("0a0b|2|bob|0")});
    EXPECT_TRUE(columns(QStringLiteral("AccountCredentialCerts")).isEmpty());
    // The version 0 tables are kept under _old names with both of their rows, including those that
    // were not carried over.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Accounts_old")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM AccountCredentials_old")).toInt(), 2);
    EXPECT_EQ(columns(QStringLiteral("Accounts")),
              (QStringList{"id", "contactId", "deviceHash", "deviceUniqueHash", "deviceName", "serverAddress"}));

    const _Account account = storage->loadAccount();
    EXPECT_EQ(account.contactId, 5);
    ASSERT_EQ(account.loginKeyPairs.size(), 1);
    // The state 1 written by the migration is read back as Current.
    EXPECT_EQ(account.loginKeyPairs[0].state, CoreApi::CertificateState::Current);
    EXPECT_EQ(account.encKeyPairs[0].certificate, QByteArray("\xc2"));
}

TEST_F(AccountMigrationTest, FromVersions1And2)
{
    struct Case
    {
        int version;
        const char* certReqId;  // of the first certificate row
    };
    // Version 1 may hold certificates without a reqId: they belong to 1.
    for (const Case& c : {Case{1, "NULL"}, Case{2, "1"}}) {
        SCOPED_TRACE(c.version);
        // Tables that reference others are dropped before the ones they reference. IF EXISTS is
        // needed in the first round, and in the second for AccountCredentialCerts, which the
        // migration has already removed.
        for (const char* table : {"AccountKeys", "AccountCredentialCerts", "AccountCredentials", "Accounts"})
            sql(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QString::fromLatin1(table)));
        // The previous round left version 3 recorded, which would stand in the way of the older
        // version recorded below.
        sql(QStringLiteral("DELETE FROM storageMigrationVersionsTable WHERE key='LocalAccountStorage'"));
        makeVersion1(c.certReqId);
        recordAccountVersion(c.version);

        auto storage = start();
        ASSERT_TRUE(storage->isInitialized());
        // Both versions must end with the same rows: certificates c1 and c2 join the keys of reqId
        // 1, whether their own reqId was NULL or 1, and d1 and d2 join those of reqId 4. The
        // states 2 and 1 are kept.
        EXPECT_EQ(rows(QStringLiteral("SELECT reqId, state, loginPrivKey, loginCert, encCert FROM AccountKeys "
                                      "ORDER BY reqId")),
                  (QStringList{"1|2|11|c1|c2", "4|1|41|d1|d2"}));
        EXPECT_TRUE(columns(QStringLiteral("AccountCredentialCerts")).isEmpty());
        EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE "
                                        "key='LocalAccountStorage'")).toInt(), 3);
        EXPECT_EQ(storage->loadAccount().credential, QStringLiteral("bob"));
    }
}

TEST_F(AccountMigrationTest, Version0WithoutAKeyPairLeavesTheFileAsItWas)
{
    sql(QString::fromLatin1(kAccountsV0));
    sql(QString::fromLatin1(kAccountCredentialsV0));
    // encPrivKey stays NULL, so no row has both keys and there is no account to migrate.
    sql(QStringLiteral("INSERT INTO Accounts(id, contactId, loginPrivKey) VALUES(1, 5, x'aa')"));
    sql(QStringLiteral("INSERT INTO AccountCredentials VALUES(x'0a0b', 1, 'bob', 0, x'c1', x'c2')"));
    // Recorded explicitly so that the snapshot also shows the version still at 0 after the
    // failure.
    recordAccountVersion(0);
    const QStringList before = accountSchemaAndRows();

    LogCapture log("c.accnt.st", QtDebugMsg);
    // Built by hand because start() expects initialize() to succeed.
    auto storage = std::make_unique<TestAccountStorage>(nullptr, db_, settings_);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(storage->initialize());
    testing::internal::GetCapturedStderr();
    // The spelling has to match the logged message exactly.
    EXPECT_TRUE(log.lines().join('\n').contains("invalid acoount_id")) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(inTransaction());
    EXPECT_EQ(accountSchemaAndRows(), before);

    // A second start meets the same tables and fails the same way.
    auto again = std::make_unique<TestAccountStorage>(nullptr, db_, settings_);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(again->initialize());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(accountSchemaAndRows(), before);
}

}  // namespace
