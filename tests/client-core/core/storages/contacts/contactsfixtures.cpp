/*
 * Builds SQLite databases laid out as schema versions 0 to 3 had them, filled with a fixed set of
 * rows that the migration tests check afterwards. writeFixture joins three statement lists in
 * order, the schema, the content and the caller's extras, and hands them to
 * olderdatabase::writePlain, so an extra statement can alter tables and rows that already exist.
 * The version number picks the variants in the schema and in the content, and the two must agree:
 * a row may only name columns that its version has. fixturePath gives the place beside this source
 * where the database of one version is kept.
 */
#include "contactsfixtures.h"

#include "testcertificate.h"

#include "client-core/core/storages/olderdatabase.h"

#include <QFileInfo>

namespace contactsfixtures {

const char* const kAnnPhoto = "photo of ann";

namespace {

// Holds one version number per storage, keyed by the storage's name, so several storages can share
// one database.
const char* const kOlderVersionsTable =
    "CREATE TABLE IF NOT EXISTS storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)";
// Contacts before photo_big came (version 0).
const char* const kContactsV0 =
    "CREATE TABLE IF NOT EXISTS Contacts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT,company "
    "TEXT,photo BLOB,invisible INTEGER DEFAULT 0,authorized INTEGER DEFAULT 1,blocked INTEGER DEFAULT 0,favorites "
    "INTEGER DEFAULT 0,invited INTEGER DEFAULT 0,found INTEGER DEFAULT 0,lastRegisteredQuery INTEGER,"
    "senderDisplayName TEXT,hiddenInContactList INTEGER DEFAULT 0)";
// Differs from the version 0 table only by photo_big, and serves versions 1, 2 and 3 alike.
const char* const kContactsV1 =
    "CREATE TABLE IF NOT EXISTS Contacts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT,company "
    "TEXT,photo BLOB,photo_big BLOB,invisible INTEGER DEFAULT 0,authorized INTEGER DEFAULT 1,blocked INTEGER "
    "DEFAULT 0,favorites INTEGER DEFAULT 0,invited INTEGER DEFAULT 0,found INTEGER DEFAULT 0,lastRegisteredQuery "
    "INTEGER,senderDisplayName TEXT,hiddenInContactList INTEGER DEFAULT 0)";
const char* const kCredentials =
    "CREATE TABLE IF NOT EXISTS ContactCredentials(hash TEXT PRIMARY KEY NOT NULL,contactId INTEGER NOT "
    "NULL,original TEXT,type INTEGER NOT NULL,registered INTEGER DEFAULT 0,FOREIGN KEY(contactId) REFERENCES "
    "Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE)";
const char* const kCertificates =
    "CREATE TABLE IF NOT EXISTS ContactCertificates(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,contactId "
    "INTEGER NOT NULL,cert BLOB,serialNumber INTEGER,confirmed INTEGER,FOREIGN KEY(contactId) REFERENCES "
    "Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE,UNIQUE(serialNumber))";
// Part of the schema from version 2 on; versions 0 and 1 are written without it.
const char* const kCertificatesIndex =
    "CREATE INDEX IF NOT EXISTS ContactCertificatesContactIdIndex ON ContactCertificates (contactId);";
// Address-book entries before sessions, phones and names (versions 0 to 3).
const char* const kOlderSync =
    "CREATE TABLE IF NOT EXISTS ContactsSync(platformId TEXT NOT NULL DEFAULT '', credential TEXT NOT NULL DEFAULT "
    "'', credentialHash TEXT NOT NULL DEFAULT '', status INTEGER DEFAULT 0, PRIMARY KEY(platformId, credential) ON "
    "CONFLICT IGNORE)";
const char* const kOlderSyncHashIndex =
    "CREATE INDEX IF NOT EXISTS ContactsSyncCredentialHashIndex ON ContactsSync (credentialHash)";
const char* const kOlderSyncStatusIndex = "CREATE INDEX IF NOT EXISTS ContactsSyncStatusIndex ON ContactsSync (status)";

// Tables come before the indexes and the version row that refer to them.
QStringList olderSchema(int version)
{
    QStringList statements = {QString::fromLatin1(kOlderVersionsTable),
                              QString::fromLatin1(version == 0 ? kContactsV0 : kContactsV1),
                              QString::fromLatin1(kCredentials), QString::fromLatin1(kCertificates)};
    if (version >= 2)
        statements << QString::fromLatin1(kCertificatesIndex);
    statements << QString::fromLatin1(kOlderSync) << QString::fromLatin1(kOlderSyncHashIndex)
               << QString::fromLatin1(kOlderSyncStatusIndex);
    // A version 0 database has the versions table but no row in it; version 2, for example, gets
    // ('LocalContactsStorage', 2).
    if (version > 0) {
        statements << QStringLiteral(
                          "INSERT INTO storageMigrationVersionsTable(key, value) VALUES('LocalContactsStorage', %1)")
                          .arg(version);
    }
    return statements;
}

QStringList olderContent(int version)
{
    // Hex digits, because the photo goes into the SQL text as a blob literal of the form x'...'.
    const QString annPhoto = QString::fromLatin1(QByteArray(kAnnPhoto).toHex());
    // Contacts come first, since credentials and certificates refer to them by foreign key.
    // Credential hashes are written as blobs, while the address-book rows hold the same kind of
    // hash as hex text and the certificate is kept as base64 text. Entries a2 and a3 share one
    // hash on purpose of the data only: their platform ids differ, so the primary key keeps both
    // and the count stays at kSyncRows.
    QStringList rows = {
        QStringLiteral("INSERT INTO Contacts(id, name, company, photo, hiddenInContactList, lastRegisteredQuery) "
                       "VALUES(1, 'Ann', 'A Co', x'%1', 8, 1500000000000), (2, 'Bert', NULL, NULL, 0, NULL)")
            .arg(annPhoto),
        QStringLiteral("INSERT INTO ContactCredentials(hash, contactId, original, type, registered) VALUES"
                       "(x'%1', 1, 'Ann@Example.org', 2, 1), (x'%2', 1, '+15550001', 1, 0), (x'%3', 2, 'bert', 0, 1)")
            .arg(QString::fromLatin1("438c4c7afe600cdf1e455c369bec76dc970fc8ca463447c7b387a347f3c79331"),  // SHA-256 of "ann@example.org"
                 QString::fromLatin1(QByteArray(32, '\x22').toHex()), QString::fromLatin1(QByteArray(32, '\x33').toHex())),
        QStringLiteral("INSERT INTO ContactCertificates(contactId, cert, serialNumber, confirmed) VALUES(1, '%1', %2, 1)")
            .arg(QString::fromLatin1(makeTestCertificateDer(long(kCertificateSerial)).toBase64()))
            .arg(kCertificateSerial),
        QStringLiteral("INSERT INTO ContactsSync(platformId, credential, credentialHash, status) VALUES"
                       "('a1', '+15550001', '%1', 1), ('a2', '+15550002', '%2', 0), ('a3', '+15550003', '%2', 2)")
            .arg(QString::fromLatin1(QByteArray(32, '\x22').toHex()), QString::fromLatin1(QByteArray(32, '\x44').toHex())),
    };
    // Without photo_big in the version 0 table the update below would fail.
    if (version == 0)
        return rows;
    rows << QStringLiteral("UPDATE Contacts SET photo_big = x'%1' WHERE id = 1")
                .arg(QString::fromLatin1(QByteArray("big photo of ann").toHex()));
    return rows;
}

}  // namespace

QString fixturePath(int version)
{
    // Built from the path of this source, so the result does not depend on where the test binary
    // lies.
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/fixtures/contacts-v%1.db").arg(version);
}

QString writeFixture(const QString& path, int version, const QStringList& extra)
{
    return olderdatabase::writePlain(path, olderSchema(version) + olderContent(version) + extra);
}

}  // namespace contactsfixtures
