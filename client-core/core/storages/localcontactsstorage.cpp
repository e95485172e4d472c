/*
 * Stores contacts with their credentials and certificates, and the entries of the address-book
 * sync, in SQLite. Most operations bind values to a kept statement picked by an enum, while rarer
 * ones prepare their own. A new contact is written with its credentials in one transaction, so
 * that neither exists without the other. loadAllContacts reads the three contact tables in one
 * pass each, joins them in memory by contact id and then parses the certificates on several
 * threads. createTables makes the contact tables and their indexes first and the sync tables after
 * them.
 */
#include "localcontactsstorage.h"

#include "core/storages/storageidindex.h"
#include "core/storages/storagerow.h"
#include "core/storages/storagestatements.h"
#include "core/storages/storagevalues.h"

#include <QCryptographicHash>
#include <QHash>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>
#include <QVector>

#include <openssl/x509.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcContactsStorage, "c.cntcs.st")

const char kCreateContacts[] =
    "CREATE TABLE IF NOT EXISTS Contacts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT,company "
    "TEXT,photo BLOB,photo_big BLOB,invisible INTEGER DEFAULT 0,authorized INTEGER DEFAULT 1,blocked INTEGER "
    "DEFAULT 0,favorites INTEGER DEFAULT 0,invited INTEGER DEFAULT 0,found INTEGER DEFAULT 0,lastRegisteredQuery "
    "INTEGER,senderDisplayName TEXT,hiddenInContactList INTEGER DEFAULT 0)";
// The hash is the key, so a credential belongs to one contact at most and inserting it for a
// second one fails. Credentials go with their contact where foreign keys are enabled.
const char kCreateContactCredentials[] =
    "CREATE TABLE IF NOT EXISTS ContactCredentials(hash TEXT PRIMARY KEY NOT NULL,contactId INTEGER NOT "
    "NULL,original TEXT,type INTEGER NOT NULL,registered INTEGER DEFAULT 0,FOREIGN KEY(contactId) REFERENCES "
    "Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE)";
// A serial number may occur once in the whole table, not once per contact. The cert column holds
// Base64 text, written by addContactCertificate and decoded in loadAllContacts.
const char kCreateContactCertificates[] =
    "CREATE TABLE IF NOT EXISTS ContactCertificates(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,contactId "
    "INTEGER NOT NULL,cert BLOB,serialNumber INTEGER,confirmed INTEGER,FOREIGN KEY(contactId) REFERENCES "
    "Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE,UNIQUE(serialNumber))";
const char kCreateCertificatesIndex[] =
    "CREATE INDEX IF NOT EXISTS ContactCertificatesContactIdIndex ON ContactCertificates (contactId);";
// Loading reads the credentials of every contact by contact id; without an
// index each of those reads scans the whole table.
const char kCreateCredentialsIndex[] =
    "CREATE INDEX IF NOT EXISTS ContactCredentialsContactIdIndex ON ContactCredentials (contactId)";
// Every start deletes the found contacts no chat names; the partial index
// holds only found ones, so the delete no longer reads the whole table with
// its photos.
const char kCreateFoundIndex[] = "CREATE INDEX IF NOT EXISTS ContactsFoundIndex ON Contacts (id) WHERE found = 1";
// Entries of ContactsSync refer to a session by this id, and deleting a session takes them with it
// where foreign keys are enabled. The id is given by the caller; there is no AUTOINCREMENT.
const char kCreateSyncSession[] =
    "CREATE TABLE IF NOT EXISTS ContactsSyncSession(id INTEGER PRIMARY KEY NOT NULL, contactsForImportCount "
    "INTEGER, normalizedPhonesCount INTEGER, serverReplyTimestamp INTEGER, importedContactsCount INTEGER);";
const char kCreateSync[] =
    "CREATE TABLE IF NOT EXISTS ContactsSync(platformId TEXT NOT NULL DEFAULT '', credential TEXT NOT NULL DEFAULT "
    "'', credentialHash TEXT NOT NULL DEFAULT '', status INTEGER DEFAULT 0, originalPhone TEXT NOT NULL DEFAULT '', "
    "name INTEGER TEXT NOT NULL DEFAULT '', contactsSyncSessionId INTEGER ,PRIMARY KEY(platformId, credential) ON "
    "CONFLICT IGNORE, FOREIGN KEY(contactsSyncSessionId) REFERENCES ContactsSyncSession(id) ON UPDATE CASCADE ON "
    "DELETE CASCADE)";
// Serves deleteContactSyncByLoginHash, which finds entries by hash alone; the table's primary key
// starts with platformId and cannot help there.
const char kCreateSyncHashIndex[] = "CREATE INDEX IF NOT EXISTS ContactsSyncCredentialHashIndex ON ContactsSync (credentialHash)";
const char kCreateSyncStatusIndex[] = "CREATE INDEX IF NOT EXISTS ContactsSyncStatusIndex ON ContactsSync (status)";

// Texts of the kept statements, in the order of LocalContactsStorage::Statement.
const char* const kContactsStatements[] = {
    "INSERT INTO Contacts(name, company, photo) VALUES(:name, :company, :photo)",
    "INSERT INTO Contacts DEFAULT VALUES",
    "INSERT INTO Contacts(hiddenInContactList) VALUES(:hiddenInContactList)",
    "UPDATE Contacts SET name = :name, company = :company, found = :found, photo = :photo WHERE id = :id",
    "UPDATE Contacts SET name = :name, company = :company, found = :found WHERE id = :id",
    "SELECT platformId, credential, credentialHash, status, originalPhone, name FROM ContactsSync",
    "SELECT platformId, credential, credentialHash, status, originalPhone, name FROM ContactsSync WHERE status = "
    ":status ORDER BY platformId",
    "INSERT INTO ContactsSync(platformId, credential, credentialHash, status, originalPhone, name, "
    "contactsSyncSessionId) VALUES (?, ?, ?, ?, ?, ?, ?);",
    "UPDATE ContactsSync SET status = :status WHERE credential = :credential",
    "DELETE FROM ContactsSync WHERE platformId = :id",
    "DELETE FROM ContactsSync WHERE status = :status",
    "UPDATE ContactCredentials SET original = :original, type = :type, registered = :registered WHERE hash = :hash",
    "DELETE FROM Contacts WHERE id=:id",
    "DELETE FROM Contacts WHERE found = 1",
    "UPDATE Contacts SET name = :name, company = :company WHERE id = :id",
    "UPDATE Contacts SET photo = :photo WHERE id=:id",
    "UPDATE Contacts SET photo_big = :photo_big WHERE id=:id",
    "UPDATE ContactCredentials SET registered = :registered WHERE contactId = :contactId",
    "UPDATE ContactCredentials SET registered = :registered WHERE hash = :hash",
    "UPDATE Contacts SET authorized = :authorized WHERE id = :id",
    "UPDATE Contacts SET blocked = :blocked WHERE id = :id",
    "UPDATE Contacts SET favorites = :favorites WHERE id = :id",
    "UPDATE Contacts SET invited = :invited WHERE id = :id",
    "UPDATE Contacts SET hiddenInContactList = hiddenInContactList | :hiddenInContactList WHERE id = :id",
    "UPDATE Contacts SET hiddenInContactList = hiddenInContactList & :hiddenInContactList WHERE id = :id",
    "UPDATE Contacts SET found = :found WHERE id = :id",
    "UPDATE Contacts SET lastRegisteredQuery = :lastRegisteredQuery WHERE id = :id",
    // Every column the load reads, and not photo_big: large photos are read
    // one by one when asked for, and a column in the list is copied out of
    // every row whether it is used or not.
    "SELECT id, name, company, photo, lastRegisteredQuery, authorized, blocked, favorites, invited, "
    "hiddenInContactList, found FROM Contacts",
    "SELECT photo FROM Contacts WHERE id = :id",
    "SELECT photo_big FROM Contacts WHERE id = :id",
    "INSERT INTO ContactCertificates(contactId, cert, serialNumber, confirmed) VALUES(:contactId, :cert, "
    ":serialNumber, :confirmed)",
};

const char kEmptyCredential[] = "ERROR: empty credential!";

// A null variant that still has the byte array type, bound as SQL NULL instead of as an empty
// blob.
QVariant nullBytes() { return QVariant(QVariant::ByteArray); }

std::shared_ptr<X509> parseCertificate(const QByteArray& der, OSSL_LIB_CTX* library = nullptr)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    // The object is made first so that it belongs to the given library context, which d2i_X509
    // then keeps. A null context means OpenSSL's default one.
    X509* parsed = X509_new_ex(library, nullptr);
    // On failure d2i_X509 has already freed the object it was given, so the pointer is only
    // cleared; freeing it here would be a double free. On success it moves bytes past what it
    // consumed.
    if (parsed && !d2i_X509(&parsed, &bytes, der.size()))
        parsed = nullptr;
    // Trailing bytes after the certificate make it no DER encoding of one.
    if (parsed && bytes != reinterpret_cast<const unsigned char*>(der.constData()) + der.size()) {
        // For a buffer of 900 bytes holding a certificate of 880, bytes stops 20 short of the end
        // and the result is dropped. Here the parse succeeded, so the object has to be freed.
        X509_free(parsed);
        parsed = nullptr;
    }
    if (!parsed)
        return nullptr;
    return std::shared_ptr<X509>(parsed, X509_free);
}

// Parsing is most of a large load: the certificates are parsed on several
// threads, each its own share, and those whose bytes are no DER certificate
// are then left out in order, as a parse one by one would leave them.
void parseContactCertificatesInParallel(QList<_Contact>& contacts)
{
    // Holds pointers into the contacts' lists, collected before a thread starts. No list may grow,
    // shrink or be copied until all threads have joined.
    std::vector<_ContactCertificate*> all;
    for (_Contact& contact : contacts) {
        for (_ContactCertificate& certificate : contact.certificates)
            all.push_back(&certificate);
    }
    // The default library context's stores take a lock per lookup, which
    // parsing threads would queue on; each thread has a context of its own,
    // kept for the process since its certificates point into it.
    static OSSL_LIB_CTX* libraries[8] = {};
    // Two storages may load at the same time, so the contexts are made under call_once. If one
    // cannot be made its entry stays null, and parseCertificate falls back to the default context.
    static std::once_flag librariesMade;
    std::call_once(librariesMade, [] {
        for (OSSL_LIB_CTX*& library : libraries)
            library = OSSL_LIB_CTX_new();
    });
    // With step 3, share 0 takes certificates 0, 3, 6 and share 1 takes 1, 4, 7. No element is
    // written by two threads, so the results need no lock. first also selects the context, so
    // there must be at least as many contexts as threads.
    const auto parseShare = [&all](size_t first, size_t step) {
        for (size_t i = first; i < all.size(); i += step)
            all[i]->x509 = parseCertificate(all[i]->certificate, libraries[first]);
    };
    constexpr size_t kCertificatesPerThread = 256;
    constexpr size_t kMostParsingThreads = 8;
    // 100 certificates give 100 / 256 + 1 = 1 thread, so no helper starts; 600 give 3, if there
    // are that many cores. hardware_concurrency may return 0 when it does not know, which is
    // raised to 1.
    const size_t threads = std::min({kMostParsingThreads, size_t(std::max(1u, std::thread::hardware_concurrency())),
                                     all.size() / kCertificatesPerThread + 1});
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(parseShare, t, threads);
    // The calling thread works on share 0 itself, so one helper fewer is started than there are
    // shares.
    parseShare(0, threads);
    for (std::thread& helper : helpers)
        helper.join();
    // Only after the joins: erasing moves the elements that the helpers write to. Contacts left
    // without any certificate stay in the list.
    for (_Contact& contact : contacts) {
        contact.certificates.erase(std::remove_if(contact.certificates.begin(), contact.certificates.end(),
                                                  [](const _ContactCertificate& c) { return !c.x509; }),
                                   contact.certificates.end());
    }
}

}  // namespace

LocalContactsStorage::LocalContactsStorage(std::shared_ptr<QThread> thread, QSqlDatabase database)
    : LocalContactsStorageInterface(std::move(database))
{
    // Qt needs these types registered by name to carry them in queued calls and signals between
    // threads.
    qRegisterMetaType<CoreApi::Credential>("CoreApi::Credential");
    qRegisterMetaType<QList<CoreApi::Credential>>("QList<CoreApi::Credential>");
    qRegisterMetaType<_Contact>("_Contact");
    qRegisterMetaType<QList<_Contact>>("QList<_Contact>");
    qRegisterMetaType<_ContactCredential>("_ContactCredential");
    qRegisterMetaType<_ContactCertificate>("_ContactCertificate");
    qRegisterMetaType<_ContactsSyncEntry>("_ContactsSyncEntry");
    qRegisterMetaType<QList<_ContactsSyncEntry>>("QList<_ContactsSyncEntry>");
    qRegisterMetaType<_ContactsSyncSession>("_ContactsSyncSession");
    if (thread)
        moveToThread(thread.get());
}

LocalContactsStorage::~LocalContactsStorage() = default;

QByteArray LocalContactsStorage::credentialHash(const QString& original)
{
    // Lower-casing makes the hash independent of case: "Anna" and "anna" give the same 32 raw
    // bytes. ContactCredentials stores those bytes as they are, whereas ContactsSync stores a hash
    // as hex text, so a value has to be bound in the form of its table.
    return QCryptographicHash::hash(original.toLower().toUtf8(), QCryptographicHash::Sha256);
}

qint64 LocalContactsStorage::currentMSecsSinceEpoch() const { return QDateTime::currentMSecsSinceEpoch(); }

QSqlQuery& LocalContactsStorage::statement(Statement id)
{
    // This compares only the number of texts. A text inserted at another position than its enum
    // value passes the check and makes the methods run each other's SQL.
    static_assert(sizeof(kContactsStatements) / sizeof(kContactsStatements[0]) == StatementCount,
                  "one text per kept statement");
    // Every read walks its rows once: a forward-only statement keeps no copy
    // of the rows behind it.
    return preparedQuery(statements_[id], database_, QString::fromLatin1(kContactsStatements[id]), true);
}

bool LocalContactsStorage::runStatement(Statement id, std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QSqlQuery& query = statement(id);
    for (const auto& value : values)
        query.bindValue(QString::fromLatin1(value.first), value.second);
    // True says that the statement ran, not that it changed a row: an unknown id also gives true.
    const bool result = exec(query);
    query.finish();
    return result;
}

// Expects the caller's transaction to be open and the contact row to be in it already, since
// contactId refers to that row. It fails if the hash is stored for any contact, and undoing the
// contact is left to the caller.
bool LocalContactsStorage::insertCredential(qint64 contactId, const QByteArray& hash, const QString& original,
                                            int type, bool registered)
{
    QSqlQuery query(database_);
    query.prepare(QStringLiteral("INSERT INTO ContactCredentials(hash, contactId, original, type, registered) "
                                 "VALUES(:hash, :contactId, :original, :type, :registered)"));
    query.bindValue(QStringLiteral(":hash"), hash);
    query.bindValue(QStringLiteral(":contactId"), contactId);
    query.bindValue(QStringLiteral(":original"), original);
    query.bindValue(QStringLiteral(":type"), type);
    query.bindValue(QStringLiteral(":registered"), registered);
    return exec(query);
}

// Takes an insert whose values are already bound. On success the transaction stays open and the
// caller must end it with commitOrRollback or rollback; on failure it has been rolled back here.
bool LocalContactsStorage::beginContactInsert(QSqlQuery& query, qint64& contactId)
{
    transaction();
    if (!exec(query)) {
        query.finish();
        rollback();
        return false;
    }
    // The id is available only while the query is active, hence before finish(). The credentials
    // are then inserted under it.
    contactId = query.lastInsertId().toLongLong();
    query.finish();
    return true;
}

// contactId is set as soon as the contact row is inserted, so it means something only if the
// method returns true; after a later rollback it names a row that is gone.
bool LocalContactsStorage::addNewContact(const CoreApi::Credential& credential, const QString& name,
                                         const QString& company, const utility::optional<QByteArray>& photo,
                                         qint64& contactId)
{
    if (credential.original.isEmpty()) {
        qCDebug(lcContactsStorage) << Q_FUNC_INFO << kEmptyCredential;
        return false;
    }
    QSqlQuery& query = statement(AddContactStatement);
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":company"), company);
    query.bindValue(QStringLiteral(":photo"), photo ? QVariant(*photo) : nullBytes());
    if (!beginContactInsert(query, contactId))
        return false;
    // A credential that another contact already has fails on the primary key, and the rollback
    // takes the new contact row away with it.
    if (!insertCredential(contactId, credentialHash(credential.original), credential.original, credential.type,
                          true)) {
        rollback();
        return false;
    }
    return commitOrRollback();
}

bool LocalContactsStorage::addNewContact(const QList<CoreApi::Credential>& credentials, qint64& contactId)
{
    if (credentials.isEmpty()) {
        qCDebug(lcContactsStorage) << Q_FUNC_INFO << kEmptyCredential;
        return false;
    }
    // The row is made from the column defaults alone; a name or photo has to come from a later
    // update. The credentials below are stored as not registered, unlike the single one of the
    // other overload.
    if (!beginContactInsert(statement(AddContactDefaultsStatement), contactId))
        return false;
    for (const CoreApi::Credential& credential : credentials) {
        // One failure undoes the contact and all credentials before it. A list with "Anna" and
        // "anna" fails this way, because both have the same hash.
        if (!insertCredential(contactId, credentialHash(credential.original), credential.original, credential.type,
                              false)) {
            rollback();
            return false;
        }
    }
    return commitOrRollback();
}

bool LocalContactsStorage::addNewContactWithCredentialHashOnly(const QByteArray& hash, qint64& contactId)
{
    if (hash.isEmpty()) {
        qCDebug(lcContactsStorage) << Q_FUNC_INFO << kEmptyCredential;
        return false;
    }
    QSqlQuery& query = statement(AddHashOnlyContactStatement);
    // 3 is 0x01 | 0x02, which loadAllContacts reads back as hidden and lookupPending.
    query.bindValue(QStringLiteral(":hiddenInContactList"), 3);
    if (!beginContactInsert(query, contactId))
        return false;
    // The hash is stored as given, not computed by credentialHash, so it has to be made the same
    // way to match the credentials of the other contacts.
    if (!insertCredential(contactId, hash, QStringLiteral(""), 3, true)) {
        rollback();
        return false;
    }
    return commitOrRollback();
}

bool LocalContactsStorage::addContactCertificate(qint64 contactId, _ContactCertificate& certificate)
{
    if (certificate.certificate.isEmpty() || certificate.serialNumber == 0)
        return false;
    QSqlQuery& query = statement(AddCertificateStatement);
    query.bindValue(QStringLiteral(":contactId"), contactId);
    query.bindValue(QStringLiteral(":cert"), certificate.certificate.toBase64());
    query.bindValue(QStringLiteral(":serialNumber"), certificate.serialNumber);
    query.bindValue(QStringLiteral(":confirmed"), certificate.confirmed);
    const bool result = exec(query);
    // The caller's certificate gets its id only on success; a serial number that is already stored
    // leaves it untouched.
    if (result)
        certificate.id = query.lastInsertId().toLongLong();
    query.finish();
    return result;
}

// Serves both sync selects, which therefore must list their columns in this same order. Entries
// are appended to what the caller's list holds, and a failed statement leaves that list unchanged.
bool LocalContactsStorage::readContactsSync(QSqlQuery& query, QList<_ContactsSyncEntry>& entries)
{
    if (!exec(query)) {
        query.finish();
        return false;
    }
    while (query.next()) {
        _ContactsSyncEntry entry;
        entry.platformId = query.value(0).toString();
        entry.credential = query.value(1).toString();
        // Reverses the toHex() of writeContactsSync, so callers see the raw bytes again.
        entry.credentialHash = QByteArray::fromHex(query.value(2).toString().toLatin1());
        entry.status = query.value(3).toInt();
        entry.originalPhone = query.value(4).toString();
        entry.name = query.value(5).toString();
        entries.append(entry);
    }
    query.finish();
    return true;
}

bool LocalContactsStorage::getContactsSync(QList<_ContactsSyncEntry>& entries)
{
    return readContactsSync(statement(GetContactsSyncStatement), entries);
}

bool LocalContactsStorage::getContactsSyncByStatus(QList<_ContactsSyncEntry>& entries, int status)
{
    QSqlQuery& query = statement(GetContactsSyncByStatusStatement);
    query.bindValue(QStringLiteral(":status"), status);
    return readContactsSync(query, entries);
}

bool LocalContactsStorage::addNewContactsSyncSession(const _ContactsSyncSession& session)
{
    transaction();
    QSqlQuery insert(database_);
    insert.prepare(QStringLiteral("INSERT INTO ContactsSyncSession (id, contactsForImportCount, "
                                  "normalizedPhonesCount) VALUES (:id, :contactsForImportCount, "
                                  ":normalizedPhonesCount)"));
    // The session row goes in before its entries because they refer to its id, and a foreign key
    // check would reject them otherwise.
    insert.bindValue(QStringLiteral(":id"), session.id);
    // Counts the entries as passed in, including those that writeContactsSync skips as incomplete.
    insert.bindValue(QStringLiteral(":contactsForImportCount"), qint64(session.entries.size()));
    insert.bindValue(QStringLiteral(":normalizedPhonesCount"), session.normalizedPhonesCount);
    // The entries join this transaction: a nested one cannot begin.
    if (insert.exec() && writeContactsSync(session.entries, session.id))
        return commitOrRollback();
    // Logged before the rollback, which runs a statement of its own and could replace the error.
    qCCritical(lcContactsStorage) << objectName() << "addNewContactsSync" << lastError().text()
                                  << insert.lastError().text();
    rollback();
    return false;
}

bool LocalContactsStorage::addNewContactsSync(const QList<_ContactsSyncEntry>& entries, qint64 sessionId)
{
    // Nothing to write counts as success and opens no transaction.
    if (entries.isEmpty())
        return true;
    transaction();
    if (!writeContactsSync(entries, sessionId)) {
        rollback();
        return false;
    }
    return commitOrRollback();
}

// Expects an open transaction of the caller, since rows go out in several batches and a failure in
// a later one must undo the earlier ones. Values are gathered per column, not per row, as Qt's
// batch execution wants one list for each placeholder.
bool LocalContactsStorage::writeContactsSync(const QList<_ContactsSyncEntry>& entries, qint64 sessionId)
{
    QSqlQuery& query = statement(AddContactsSyncStatement);
    QVariantList platformIds, credentials, hashes, statuses, phones, names, sessions;
    const auto flush = [&]() {
        // The last call finds nothing left when the row count is an exact multiple of the batch
        // size, or when every entry was skipped. That is no failure.
        if (platformIds.isEmpty())
            return true;
        // Binding is positional, so this order must match the question marks of the statement.
        // Here and in the clearing loop below a new column has to be added as well, or the lists
        // would differ in length.
        for (QVariantList* column : {&platformIds, &credentials, &hashes, &statuses, &phones, &names, &sessions})
            query.addBindValue(*column);
        // An entry whose platformId and credential are already stored is passed over by the
        // table's ON CONFLICT IGNORE, so the batch still succeeds and the old row keeps its
        // values.
        const bool result = exec(query, true);
        query.finish();
        for (QVariantList* column : {&platformIds, &credentials, &hashes, &statuses, &phones, &names, &sessions})
            column->clear();
        return result;
    };
    for (const _ContactsSyncEntry& entry : entries) {
        if (entry.platformId.isEmpty() || entry.originalPhone.isEmpty()) {
            // No address-book data beyond the entry's platform id goes to the log.
            qCWarning(lcContactsStorage) << "addNewContactsSync"
                                         << "Invalid parameters! PlatformId:" << entry.platformId;
            // An incomplete entry is left out without failing the rest. The check comes before any
            // append, so the seven lists stay equally long.
            continue;
        }
        platformIds << entry.platformId;
        credentials << entry.credential;
        hashes << QString::fromLatin1(entry.credentialHash.toHex());
        statuses << entry.status;
        phones << entry.originalPhone;
        names << entry.name;
        sessions << sessionId;
        // Limits the rows held in the lists at a time. flush() runs only when the batch is full,
        // and its failure ends the writing at once.
        if (platformIds.size() >= kContactsSyncBatchRows && !flush())
            return false;
    }
    return flush();
}

bool LocalContactsStorage::setContactsSyncStatus(const QString& credential, int status)
{
    // The table's key is the pair of platformId and credential, so two address-book entries that
    // share a phone number both get the new status.
    return runStatement(SetContactsSyncStatusStatement, {{":status", status}, {":credential", credential}});
}

bool LocalContactsStorage::deleteContactSyncByPlatformId(const QString& platformId)
{
    // Takes every entry of this platform id, one for each of its credentials.
    return runStatement(DeleteSyncByPlatformIdStatement, {{":id", platformId}});
}

bool LocalContactsStorage::deleteContactsSyncByStatus(int status)
{
    return runStatement(DeleteSyncByStatusStatement, {{":status", status}});
}

bool LocalContactsStorage::deleteContactSyncByLoginHash(const QByteArray& hash)
{
    QSqlQuery query(database_);
    query.prepare(QStringLiteral("DELETE FROM ContactsSync WHERE credentialHash = :credentialHash"));
    // Compared as text in the form that writeContactsSync stores, lower-case hex: the bytes 0A FF
    // are searched as "0aff". Binding the raw bytes would match nothing, as SQLite never treats a
    // blob as equal to text.
    query.bindValue(QStringLiteral(":credentialHash"), QString::fromLatin1(hash.toHex()));
    if (exec(query))
        return true;
    qCCritical(lcContactsStorage) << objectName() << "deleteContactSyncByLoginHash" << query.lastError().text();
    return false;
}

bool LocalContactsStorage::deleteContact(qint64 contactId)
{
    // Only the contact row is named here; its credentials and certificates follow through ON
    // DELETE CASCADE, which needs foreign keys enabled on the connection.
    return runStatement(DeleteContactStatement, {{":id", contactId}});
}

bool LocalContactsStorage::deleteFoundContacts()
{
    // A found contact that a chat names is that chat's peer: its member row
    // goes with it, and with the row the chat and its messages.
    if (!database_.tables().contains(QStringLiteral("ChatUsers")))
        return runStatement(DeleteFoundContactsStatement, {});
    // Kept apart from the statement above because a statement naming a missing ChatUsers table
    // cannot even be prepared.
    return execStatement(
        QStringLiteral("DELETE FROM Contacts WHERE found = 1 AND id NOT IN (SELECT contactId FROM ChatUsers)"));
}

bool LocalContactsStorage::loadAllContacts(QList<_Contact>& contacts)
{
    QSqlQuery& query = statement(LoadAllContactsStatement);
    if (!exec(query)) {
        query.finish();
        return false;
    }
    // The column positions are looked up once for the whole result, so the loop does not search by
    // name for each value of each row.
    const QSqlRecord columns = query.record();
    const int id = columns.indexOf(QStringLiteral("id"));
    const int name = columns.indexOf(QStringLiteral("name"));
    const int company = columns.indexOf(QStringLiteral("company"));
    const int photo = columns.indexOf(QStringLiteral("photo"));
    const int lastQuery = columns.indexOf(QStringLiteral("lastRegisteredQuery"));
    const int authorized = columns.indexOf(QStringLiteral("authorized"));
    const int blocked = columns.indexOf(QStringLiteral("blocked"));
    const int favorites = columns.indexOf(QStringLiteral("favorites"));
    const int invited = columns.indexOf(QStringLiteral("invited"));
    const int hidden = columns.indexOf(QStringLiteral("hiddenInContactList"));
    const int found = columns.indexOf(QStringLiteral("found"));

    QList<_Contact> loaded;
    // Maps a contact id to its index in loaded. An index stays right while the list grows, where a
    // pointer could be left dangling by a reallocation.
    StorageIdIndex<int> positions;
    StorageRow row(query);
    while (query.next()) {
        // Filled in its place in the list instead of copied into it.
        loaded.append(_Contact());
        _Contact& contact = loaded.last();
        contact.id = row.toInt64(id);
        contact.name = row.toString(name);
        contact.company = row.toString(company);
        contact.photo = row.toBytes(photo);
        contact.lastRegisteredQuery = QDateTime::fromMSecsSinceEpoch(row.toInt64(lastQuery), Qt::UTC);
        contact.authorized = row.toBool(authorized);
        contact.blocked = row.toBool(blocked);
        contact.favorites = row.toBool(favorites);
        contact.invited = row.toBool(invited);
        // One column carries six flags. 41, for example, is 0x29 = 0x20 + 0x08 + 0x01 and sets
        // photoFromCard, nameFromCard and hidden. The statements that change it use | to set bits
        // and & with a mask to clear them, so the other flags survive.
        const qint64 bits = row.toInt64(hidden);
        contact.hidden = bits & 0x01;
        contact.lookupPending = bits & 0x02;
        contact.needsUpdate = bits & 0x04;
        contact.nameFromCard = bits & 0x08;
        contact.companyFromCard = bits & 0x10;
        contact.photoFromCard = bits & 0x20;
        contact.found = row.toBool(found);
        positions.add(contact.id, loaded.size() - 1);
    }
    query.finish();

    // One pass over each table instead of a select per contact: the rows of a
    // contact come in the same order, and ten thousand contacts load in one
    // go instead of twenty thousand statements.
    // The columns a read takes are looked up by name once per table.
    const auto eachRowOfAContact = [&](const QString& table, std::initializer_list<const char*> names,
                                       const auto& read) {
        // Runs over a whole table and passes each row to read together with the contact it belongs
        // to. column holds the positions in the order of names, so column[0] in a reader is the
        // first name of its list; the two have to be changed together.
        QSqlQuery rows(database_);
        rows.setForwardOnly(true);
        rows.prepare(QStringLiteral("SELECT * FROM ") + table);
        if (exec(rows)) {
            const QSqlRecord fields = rows.record();
            const int contactId = fields.indexOf(QStringLiteral("contactId"));
            QVector<int> column;
            for (const char* name : names)
                column.append(fields.indexOf(QLatin1String(name)));
            StorageRow entry(rows);
            while (rows.next()) {
                // A row whose contact was not among the loaded ones is skipped.
                if (const int* position = positions.find(entry.toInt64(contactId)))
                    read(entry, column, loaded[*position]);
            }
        }
        rows.finish();
    };
    eachRowOfAContact(QStringLiteral("ContactCredentials"), {"hash", "type", "original", "registered"},
                      [](StorageRow& row, const QVector<int>& column, _Contact& contact) {
                          contact.credentials.append(_ContactCredential());
                          _ContactCredential& credential = contact.credentials.last();
                          credential.contactId = contact.id;
                          credential.hash = row.toBytes(column[0]);
                          credential.type = row.toInt(column[1]);
                          credential.original = row.toString(column[2]);
                          credential.registered = row.toBool(column[3]);
                          // A contact counts as registered as soon as one of its credentials is,
                          // so later unregistered ones must not reset the flag.
                          contact.registered = contact.registered || credential.registered;
                      });
    eachRowOfAContact(QStringLiteral("ContactCertificates"), {"id", "cert", "confirmed", "serialNumber"},
                      [](StorageRow& row, const QVector<int>& column, _Contact& contact) {
                          _ContactCertificate certificate;
                          certificate.id = row.toInt64(column[0]);
                          // Decoded to the DER bytes that parseCertificate expects; the parsed
                          // x509 is filled in later for all contacts together.
                          certificate.certificate = QByteArray::fromBase64(row.toBytes(column[1]));
                          certificate.confirmed = row.toBool(column[2]);
                          certificate.serialNumber = row.toInt64(column[3]);
                          contact.certificates.append(certificate);
                      });
    // Has to wait until both passes are done, because it works with pointers into the finished
    // certificate lists.
    parseContactCertificatesInParallel(loaded);

    // The caller's list is touched only here, so a failed contact query leaves it as it was.
    // Contacts already in it stay, and calling twice with the same list gives each contact twice.
    contacts.append(loaded);
    return true;
}

// True means that the contact exists; without a stored photo it comes with an empty array. If
// there is no such row or the statement fails, the result is false and photo keeps its value.
bool LocalContactsStorage::readPhoto(Statement id, QByteArray& photo, qint64 contactId)
{
    QSqlQuery& query = statement(id);
    query.bindValue(QStringLiteral(":id"), contactId);
    bool result = false;
    if (exec(query) && query.next()) {
        photo = query.value(0).toByteArray();
        result = true;
    }
    query.finish();
    return result;
}

bool LocalContactsStorage::getContactPhoto(QByteArray& photo, qint64 contactId)
{
    return readPhoto(GetPhotoStatement, photo, contactId);
}

bool LocalContactsStorage::getContactBigPhoto(QByteArray& bigPhoto, qint64 contactId)
{
    return readPhoto(GetBigPhotoStatement, bigPhoto, contactId);
}

bool LocalContactsStorage::createTables()
{
    if (!LocalContactsStorageInterface::createTables())
        return false;
    // The base call comes first, since an index needs its table and columns. The chain stops at
    // the first failure, so lastError() still belongs to the index that failed.
    if (!execStatement(QString::fromLatin1(kCreateCertificatesIndex))
        || !execStatement(QString::fromLatin1(kCreateCredentialsIndex))
        || !execStatement(QString::fromLatin1(kCreateFoundIndex))) {
        qCCritical(lcContactsStorage) << objectName() << "createTables" << lastError().text();
        return false;
    }
    return addTablesAfterCreationAndMigration();
}

bool LocalContactsStorage::addTablesAfterCreationAndMigration()
{
    const char step[] = "addTablesAfterCreationAndMigration";
    // A failure is held back until ContactsSync has been tried too, so that both errors are
    // logged. SQLite accepts a reference to a table that does not exist yet, so the second
    // statement can run regardless.
    const bool sessionCreated = execStatement(QString::fromLatin1(kCreateSyncSession));
    if (!sessionCreated)
        qCCritical(lcContactsStorage) << step << "Unable to create table ContactsSyncSession" << lastError().text();
    if (!execStatement(QString::fromLatin1(kCreateSync))) {
        qCCritical(lcContactsStorage) << step << "Unable to create table ContactsSync" << lastError().text();
        return false;
    }
    if (!sessionCreated)
        return false;
    if (!execStatement(QString::fromLatin1(kCreateSyncHashIndex))) {
        qCCritical(lcContactsStorage) << step << "Unable to create index ContactsSyncCredentialHashIndex"
                                      << lastError().text();
        return false;
    }
    if (!execStatement(QString::fromLatin1(kCreateSyncStatusIndex))) {
        qCCritical(lcContactsStorage) << step << "Unable to create index ContactsSyncStatusIndex" << lastError().text();
        return false;
    }
    return true;
}

bool LocalContactsStorage::migrate(int fromVersion)
{
    if (fromVersion >= 4)
        return true;
    // The version record and the commit of the base close this transaction:
    // a failed step leaves schema and version as they were.
    transaction();
    QSqlQuery query(database_);
    const auto step = [&](const QString& sql) {
        // Ends the previous statement before the next one, as an unfinished statement can block a
        // change of the schema.
        query.finish();
        if (query.exec(sql))
            return true;
        qCWarning(lcContactsStorage) << objectName() << "migrate" << query.lastError().text();
        return false;
    };
    // The result is not used: a refusal, as for a column that is already there, is logged and the
    // migration goes on. The steps of the final return, in contrast, all have to succeed.
    if (fromVersion == 0)
        step(QStringLiteral("ALTER TABLE Contacts ADD COLUMN photo_big BLOB"));
    if (fromVersion <= 1) {
        step(QString::fromLatin1(kCreateCertificatesIndex));
        // Versions 0 and 1 signal here and version 2 just below, so each of them does so once;
        // version 3 gives no signal.
        emit callbackNeedUpdateOwnVcard();
    }
    if (fromVersion == 2)
        emit callbackNeedUpdateOwnVcard();
    // The entries are emptied first, so no old row is left with an empty phone and name from the
    // new defaults. The order matters and the chain stops at the first failure.
    // contactsSyncSessionId has no default because SQLite, with foreign keys enabled, adds a
    // REFERENCES column only if it defaults to NULL.
    return step(QStringLiteral("DELETE FROM ContactsSync;"))
           && step(QStringLiteral("ALTER TABLE ContactsSync ADD COLUMN originalPhone TEXT NOT NULL DEFAULT '';"))
           && step(QStringLiteral("ALTER TABLE ContactsSync ADD COLUMN name TEXT NOT NULL DEFAULT '';"))
           && step(QString::fromLatin1(kCreateSyncSession))
           && step(QStringLiteral("ALTER TABLE ContactsSync ADD COLUMN contactsSyncSessionId INTEGER REFERENCES "
                                  "ContactsSyncSession(id) ON UPDATE CASCADE ON DELETE CASCADE;"));
}

// Must rise together with the limit at the top of migrate, which returns early from 4 on.
int LocalContactsStorage::version() const { return 4; }

QStringList LocalContactsStorage::createTablesQueries() const
{
    // Contacts comes first, as the other two refer to it. The sync tables are not listed here;
    // addTablesAfterCreationAndMigration makes them, and createTables calls that last.
    return {QString::fromLatin1(kCreateContacts), QString::fromLatin1(kCreateContactCredentials),
            QString::fromLatin1(kCreateContactCertificates)};
}
