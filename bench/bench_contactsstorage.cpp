// The contacts storage in the crypto container beside plain SQLite running the
// same statements on the same rows, measured in one run: loading 10,000
// contacts (two credentials and one certificate each) and writing 10,000
// address-book entries of one import. Goal: the load under 0.5 s.
//
// The scratch directory is the first argument that is not a benchmark flag,
// or $TMPDIR.
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/storages/localcontactsstorage.h"

#include "client-core/core/storages/contacts/testcertificate.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>

using namespace CoreApi;

namespace {

// Written to both databases by fill() and expected back from both loads.
constexpr int kContacts = 10000;
constexpr int kEntries = 10000;
// 64 MiB, enough for about 20 MB of photos, the certificates and the sync entries.
constexpr qulonglong kContainerSize = 64ULL * 1024 * 1024;

// Has to be set before the first call of profile(), whose constructor puts its directory below it.
QString g_scratch;

// Run in this order on the plain database: tables before their indexes, and the session row last.
// The sync entries refer to session 1, so with foreign keys enforced they could not be inserted
// without that row. ContactsSync ignores a row whose platformId and credential are already there,
// which is why the write benchmarks have to empty it between iterations.
const char* const kPlainSchema[] = {
    "CREATE TABLE Contacts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT,company TEXT,photo BLOB,"
    "photo_big BLOB,invisible INTEGER DEFAULT 0,authorized INTEGER DEFAULT 1,blocked INTEGER DEFAULT 0,favorites "
    "INTEGER DEFAULT 0,invited INTEGER DEFAULT 0,found INTEGER DEFAULT 0,lastRegisteredQuery INTEGER,"
    "senderDisplayName TEXT,hiddenInContactList INTEGER DEFAULT 0)",
    "CREATE TABLE ContactCredentials(hash TEXT PRIMARY KEY NOT NULL,contactId INTEGER NOT NULL,original TEXT,type "
    "INTEGER NOT NULL,registered INTEGER DEFAULT 0,FOREIGN KEY(contactId) REFERENCES Contacts(id) ON UPDATE CASCADE "
    "ON DELETE CASCADE)",
    "CREATE TABLE ContactCertificates(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,contactId INTEGER NOT NULL,cert "
    "BLOB,serialNumber INTEGER,confirmed INTEGER,FOREIGN KEY(contactId) REFERENCES Contacts(id) ON UPDATE CASCADE ON "
    "DELETE CASCADE,UNIQUE(serialNumber))",
    "CREATE INDEX ContactCertificatesContactIdIndex ON ContactCertificates (contactId)",
    "CREATE INDEX ContactCredentialsContactIdIndex ON ContactCredentials (contactId)",
    "CREATE TABLE ContactsSyncSession(id INTEGER PRIMARY KEY NOT NULL, contactsForImportCount INTEGER, "
    "normalizedPhonesCount INTEGER, serverReplyTimestamp INTEGER, importedContactsCount INTEGER)",
    "CREATE TABLE ContactsSync(platformId TEXT NOT NULL DEFAULT '', credential TEXT NOT NULL DEFAULT '', "
    "credentialHash TEXT NOT NULL DEFAULT '', status INTEGER DEFAULT 0, originalPhone TEXT NOT NULL DEFAULT '', name "
    "INTEGER TEXT NOT NULL DEFAULT '', contactsSyncSessionId INTEGER ,PRIMARY KEY(platformId, credential) ON CONFLICT "
    "IGNORE, FOREIGN KEY(contactsSyncSessionId) REFERENCES ContactsSyncSession(id) ON UPDATE CASCADE ON DELETE "
    "CASCADE)",
    "CREATE INDEX ContactsSyncCredentialHashIndex ON ContactsSync (credentialHash)",
    "CREATE INDEX ContactsSyncStatusIndex ON ContactsSync (status)",
    "INSERT INTO ContactsSyncSession(id) VALUES(1)",
};

// Builds one import's entries. Entry 0 has platform id "platform-0" and phone "+15550000000". Ids
// and phones are all different, so the primary key of ContactsSync drops none of them and 10,000
// rows are really written.
QList<_ContactsSyncEntry> syncEntries()
{
    QList<_ContactsSyncEntry> entries;
    for (int i = 0; i < kEntries; ++i) {
        const QString phone = QStringLiteral("+1555%1").arg(i, 7, 10, QLatin1Char('0'));
        // The values follow the order of the struct's fields: platform id, credential, its hash,
        // status, original phone, name. The phone serves as credential and as original.
        entries << _ContactsSyncEntry{QStringLiteral("platform-%1").arg(i), phone,
                                      LocalContactsStorage::credentialHash(phone), 0, phone,
                                      QStringLiteral("Entry %1").arg(i)};
    }
    return entries;
}

// The same contacts in an open container (through the storage) and in a
// plain SQLite file (through the C interface).
struct ContactsProfile
{
    // Opens both databases with their tables in place before fill() writes the same contacts to
    // each.
    ContactsProfile() : dir(g_scratch + QStringLiteral("/contacts-XXXXXX"))
    {
        const QString path = dir.path() + QStringLiteral("/container.bin");
        container = std::make_shared<CryptoContainer>(nullptr, nullptr, path);
        container->createContainer(path, QStringLiteral("bench"), kContainerSize);
        storage = std::make_unique<LocalContactsStorage>(nullptr, container->database());
        storage->initialize();
        // sqlite3_open() expects the path in UTF-8. The temporary byte array lives until the call
        // has returned.
        sqlite3_open((dir.path() + QStringLiteral("/plain.db")).toUtf8().constData(), &plain);
        // SQLite leaves foreign keys off unless a connection asks for them, and the setting has no
        // effect inside a transaction. It therefore comes before the BEGIN in fill().
        sqlite3_exec(plain, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
        for (const char* statement : kPlainSchema)
            sqlite3_exec(plain, statement, nullptr, nullptr, nullptr);
        // Gives the container the session row that the last schema statement gives the plain
        // database; both write benchmarks store their entries under session 1.
        QSqlQuery(container->database()).exec(QStringLiteral("INSERT INTO ContactsSyncSession(id) VALUES(1)"));
        fill();
    }
    // fill() and the benchmarks finalize their statements, which sqlite3_close() needs in order to
    // close the connection. The storage releases the container's database before closeDB(). The
    // directory goes last, as a member destroyed after this body.
    ~ContactsProfile()
    {
        sqlite3_close(plain);
        storage.reset();
        container->closeDB();
    }

    // Writes each contact twice, through the storage and through prepared statements, so that both
    // loads read equal data. None of it is timed.
    void fill()
    {
        // The same certificate is used for all contacts. Making one per contact would slow the
        // setup without changing what a load has to parse.
        const QByteArray der = makeTestCertificateDer(1);
        const QByteArray photo(2048, 'p');
        // One transaction on each side; without them the inserts of 10,000 contacts would be
        // committed one by one.
        storage->transaction();
        sqlite3_exec(plain, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* contact = nullptr;
        sqlite3_stmt* credential = nullptr;
        sqlite3_stmt* certificate = nullptr;
        // The three inserts are prepared once and then rebound for each contact.
        sqlite3_prepare_v2(plain, "INSERT INTO Contacts(name, company, photo) VALUES(?, ?, ?)", -1, &contact, nullptr);
        sqlite3_prepare_v2(plain, "INSERT INTO ContactCredentials(hash, contactId, original, type, registered) "
                                  "VALUES(?, ?, ?, ?, 1)", -1, &credential, nullptr);
        sqlite3_prepare_v2(plain, "INSERT INTO ContactCertificates(contactId, cert, serialNumber, confirmed) "
                                  "VALUES(?, ?, ?, 1)", -1, &certificate, nullptr);
        // The plain table holds the certificate as Base64, and the plain load decodes it again.
        // The storage is handed the raw DER bytes instead.
        const QByteArray cert = der.toBase64();
        for (int i = 0; i < kContacts; ++i) {
            const QString phone = QStringLiteral("+1666%1").arg(i, 7, 10, QLatin1Char('0'));
            const QString mail = QStringLiteral("contact%1@example.org").arg(i);
            const QString name = QStringLiteral("Contact %1").arg(i);
            // Receives the new contact's id, which the following storage calls use.
            qint64 id = 0;
            storage->addNewContact(QList<Credential>{{1, phone}, {2, mail}}, id);
            storage->setContactNameAndCompany(id, name, QStringLiteral("Company"));
            storage->setContactPhoto(id, photo);
            // The serial number is i + 1 although the certificate is the same, because the plain
            // table demands unique serial numbers.
            _ContactCertificate record{0, der, i + 1, true, nullptr};
            storage->addContactCertificate(id, record);

            const QByteArray nameUtf8 = name.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the buffer may go away or change
            // after the call. The literal bound next lives for the whole program and can be
            // SQLITE_STATIC; its length of -1 means up to the terminating zero.
            sqlite3_bind_text(contact, 1, nameUtf8.constData(), nameUtf8.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(contact, 2, "Company", -1, SQLITE_STATIC);
            sqlite3_bind_blob(contact, 3, photo.constData(), photo.size(), SQLITE_TRANSIENT);
            sqlite3_step(contact);
            // A statement has to be reset before it can be bound and run again. The old bindings
            // stay until they are replaced, and here each one is.
            sqlite3_reset(contact);
            // Must be read before the credentials are inserted, since each further insert changes
            // the last row id and the credentials would then point at a wrong contact.
            const sqlite3_int64 plainId = sqlite3_last_insert_rowid(plain);
            // Type 1 is the phone and type 2 the mail, the same pairs that the storage received
            // above.
            for (const auto& pair : {qMakePair(1, phone), qMakePair(2, mail)}) {
                const QByteArray hash = LocalContactsStorage::credentialHash(pair.second);
                const QByteArray original = pair.second.toUtf8();
                sqlite3_bind_blob(credential, 1, hash.constData(), hash.size(), SQLITE_TRANSIENT);
                sqlite3_bind_int64(credential, 2, plainId);
                sqlite3_bind_text(credential, 3, original.constData(), original.size(), SQLITE_TRANSIENT);
                sqlite3_bind_int(credential, 4, pair.first);
                sqlite3_step(credential);
                sqlite3_reset(credential);
            }
            sqlite3_bind_int64(certificate, 1, plainId);
            sqlite3_bind_blob(certificate, 2, cert.constData(), cert.size(), SQLITE_TRANSIENT);
            sqlite3_bind_int64(certificate, 3, i + 1);
            sqlite3_step(certificate);
            sqlite3_reset(certificate);
        }
        // The statements are finished before the commit and well before the destructor closes the
        // connection.
        sqlite3_finalize(contact);
        sqlite3_finalize(credential);
        sqlite3_finalize(certificate);
        sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr);
        storage->commit();
    }

    // True when the directory, the container, the storage and the plain handle are all there. The
    // container load asks this first and skips with an error otherwise.
    bool ok() const { return dir.isValid() && container->isOpen() && storage->isInitialized() && plain; }

    QTemporaryDir dir;
    std::shared_ptr<CryptoContainer> container;
    std::unique_ptr<LocalContactsStorage> storage;
    sqlite3* plain = nullptr;
};

// The profile is created on the first call and reused after that. The benchmarks fetch it before
// their loops, so creating and filling it costs them no measured time.
ContactsProfile& profile()
{
    static ContactsProfile instance;
    return instance;
}

void BM_LoadAllContacts_Container(benchmark::State& state)
{
    ContactsProfile& p = profile();
    if (!p.ok()) {
        state.SkipWithError("no container");
        return;
    }
    for (auto _ : state) {
        // A new list for each load, so its allocation and its release count towards the time.
        QList<_Contact> contacts;
        // A load that fails or comes back short is reported as an error, since its time could not
        // be compared with the plain load.
        if (!p.storage->loadAllContacts(contacts) || contacts.size() != kContacts)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(contacts);
    }
}

// The same selects on plain SQLite, every column read, the certificate
// decoded and parsed as the storage does.
void BM_LoadAllContacts_Plain(benchmark::State& state)
{
    ContactsProfile& p = profile();
    for (auto _ : state) {
        int loaded = 0;
        sqlite3_stmt* contacts = nullptr;
        sqlite3_stmt* credentials = nullptr;
        sqlite3_stmt* certificates = nullptr;
        // Preparing the statements is part of the measured time. The first select stays open while
        // the other two run once per contact, which makes 20,001 queries for 10,000 contacts.
        sqlite3_prepare_v2(p.plain, "SELECT * FROM Contacts", -1, &contacts, nullptr);
        sqlite3_prepare_v2(p.plain, "SELECT * FROM ContactCredentials WHERE contactId = ?", -1, &credentials, nullptr);
        sqlite3_prepare_v2(p.plain, "SELECT * FROM ContactCertificates WHERE contactId = ?", -1, &certificates,
                           nullptr);
        // The column numbers follow the order in the schema, because the query is SELECT *: 0 is
        // the id, 1 the name, 3 the photo.
        while (sqlite3_step(contacts) == SQLITE_ROW) {
            const sqlite3_int64 id = sqlite3_column_int64(contacts, 0);
            QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(contacts, 1)));
            // Copies the photo out of SQLite, whose column pointers are valid just until the next
            // step or reset of the statement.
            QByteArray photo(static_cast<const char*>(sqlite3_column_blob(contacts, 3)), sqlite3_column_bytes(contacts, 3));
            // Keeps the compiler from dropping values that nothing else reads.
            benchmark::DoNotOptimize(name);
            benchmark::DoNotOptimize(photo);
            sqlite3_bind_int64(credentials, 1, id);
            while (sqlite3_step(credentials) == SQLITE_ROW) {
                QByteArray hash(static_cast<const char*>(sqlite3_column_blob(credentials, 0)),
                                sqlite3_column_bytes(credentials, 0));
                QString original = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(credentials, 2)));
                benchmark::DoNotOptimize(hash);
                benchmark::DoNotOptimize(original);
            }
            // Needed before the next contact's id can be bound: SQLite refuses to bind to a
            // statement that has been stepped and not reset.
            sqlite3_reset(credentials);
            sqlite3_bind_int64(certificates, 1, id);
            while (sqlite3_step(certificates) == SQLITE_ROW) {
                // Column 2 is the Base64 text; decoding gives back the DER bytes that d2i_X509()
                // takes.
                const QByteArray der = QByteArray::fromBase64(QByteArray(
                    static_cast<const char*>(sqlite3_column_blob(certificates, 2)), sqlite3_column_bytes(certificates, 2)));
                // d2i_X509() moves the pointer it is given past the bytes it has read, so it gets
                // this separate variable while der keeps owning the data.
                const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.constData());
                // The parsed certificate is freed at once because just the parsing time matters.
                // If parsing fails the result is null, which X509_free() accepts.
                X509_free(d2i_X509(nullptr, &bytes, der.size()));
            }
            sqlite3_reset(certificates);
            // Counts contacts, not rows of the inner queries, so the check after the loop compares
            // it with kContacts.
            ++loaded;
        }
        sqlite3_finalize(contacts);
        sqlite3_finalize(credentials);
        sqlite3_finalize(certificates);
        if (loaded != kContacts)
            state.SkipWithError("plain load failed");
    }
}

void BM_AddNewContactsSync_Container(benchmark::State& state)
{
    ContactsProfile& p = profile();
    // The entries and their hashes are made before the loop, leaving the write itself to be timed.
    const QList<_ContactsSyncEntry> entries = syncEntries();
    for (auto _ : state) {
        // 1 is the session row that the profile's constructor inserted.
        if (!p.storage->addNewContactsSync(entries, 1))
            state.SkipWithError("write failed");
        state.PauseTiming();
        // Emptied with the clock stopped, so that the next iteration again writes 10,000 new rows
        // and does not run into the keys of the last ones.
        QSqlQuery(p.container->database()).exec(QStringLiteral("DELETE FROM ContactsSync"));
        state.ResumeTiming();
    }
}

void BM_AddNewContactsSync_Plain(benchmark::State& state)
{
    ContactsProfile& p = profile();
    const QList<_ContactsSyncEntry> entries = syncEntries();
    for (auto _ : state) {
        // The 10,000 inserts share one transaction and so one commit, which is inside the measured
        // time together with preparing the statement.
        sqlite3_exec(p.plain, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(p.plain,
                           "INSERT INTO ContactsSync(platformId, credential, credentialHash, status, originalPhone, "
                           "name, contactsSyncSessionId) VALUES (?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr);
        for (const _ContactsSyncEntry& entry : entries) {
            const QByteArray platformId = entry.platformId.toUtf8();
            const QByteArray credential = entry.credential.toUtf8();
            // The hash goes into its TEXT column as hexadecimal digits, two per byte. This
            // conversion and the UTF-8 ones above and below are part of the time.
            const QByteArray hash = entry.credentialHash.toHex();
            const QByteArray phone = entry.originalPhone.toUtf8();
            const QByteArray name = entry.name.toUtf8();
            sqlite3_bind_text(insert, 1, platformId.constData(), platformId.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, credential.constData(), credential.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, hash.constData(), hash.size(), SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 4, entry.status);
            sqlite3_bind_text(insert, 5, phone.constData(), phone.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 6, name.constData(), name.size(), SQLITE_TRANSIENT);
            // The session id is the same for each entry and must exist in ContactsSyncSession,
            // because foreign keys are on for this connection.
            sqlite3_bind_int64(insert, 7, 1);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(p.plain, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        // The same untimed cleanup as in the container benchmark. Rows left behind would make the
        // next inserts be ignored as duplicates and look faster than real writes.
        sqlite3_exec(p.plain, "DELETE FROM ContactsSync", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
}

}  // namespace

// Container and plain versions run equally often. The iteration count shows up in the reported
// names, so a change here has to be repeated in the strings in main().
BENCHMARK(BM_LoadAllContacts_Container)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadAllContacts_Plain)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddNewContactsSync_Container)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddNewContactsSync_Plain)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Turns off debug messages of the categories that start with "c.", so that writing logs does
    // not add to the times.
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    // Read after Initialize(), which removes the flags it knows from argv, and before the
    // benchmarks run, because the first of them to call profile() uses the path.
    g_scratch = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    // Passed to the run to collect the times; the ratios and the lookup below read them
    // afterwards.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_LoadAllContacts_Container/iterations:5", "BM_LoadAllContacts_Plain/iterations:5");
    reporter.printRatio("BM_AddNewContactsSync_Container/iterations:5", "BM_AddNewContactsSync_Plain/iterations:5");
    const auto load = reporter.times().find("BM_LoadAllContacts_Container/iterations:5");
    // Skipped when a filter left the container load out. The time is printed as milliseconds, the
    // unit chosen where the benchmark is registered.
    if (load != reporter.times().end())
        std::printf("loadAllContacts of %d contacts: %.1f ms (goal: under 500 ms)\n", kContacts, load->second);
    benchmark::Shutdown();
    return 0;
}
