/*
 * Exercises the contacts storage through its public calls and checks the result with plain SQL on
 * the same database, so that a write and the matching read cannot hide each other's mistakes. Each
 * test starts a storage on its own database with start(), which creates the current schema. The
 * recurring theme is that a write is all or nothing: after a refused, colliding or uncommittable
 * write the tests look for leftover rows and for a transaction still open. Address-book tests also
 * read the batches recorded by TestContactsStorage, and share syncEntry for predictable entries.
 */
#include "contactstestsupport.h"
#include "testcertificate.h"

#include <functional>

namespace {

using CoreApi::Credential;

// SHA-256 of "bob@x.org".
const char kBobHashHex[] = "b752a9a4f7b86f6bde01e37d2b247661c76b783313b223b7a09b9d2bb125ba18";

using LocalContactsStorageTest = ContactsDbTest;

TEST_F(LocalContactsStorageTest, NewDatabaseGetsTheTablesAndTheVersion)
{
    auto storage = start();
    // Ordering by rowid gives the order of creation: a table comes after the ones its foreign keys
    // refer to, as ContactsSyncSession before ContactsSync.
    EXPECT_EQ(rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'Contact%' "
                                  "ORDER BY rowid")),
              (QStringList{QStringLiteral("Contacts"), QStringLiteral("ContactCredentials"),
                           QStringLiteral("ContactCertificates"), QStringLiteral("ContactsSyncSession"),
                           QStringLiteral("ContactsSync")}));
    EXPECT_EQ(rows(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key='LocalContactsStorage'")),
              QStringList{QStringLiteral("4")});
    // The name filter leaves out the indexes SQLite makes itself for primary keys and unique
    // columns, whose names start with sqlite_autoindex.
    EXPECT_EQ(rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'Contact%' "
                                  "ORDER BY name")),
              (QStringList{QStringLiteral("ContactCertificatesContactIdIndex"),
                           QStringLiteral("ContactCredentialsContactIdIndex"), QStringLiteral("ContactsFoundIndex"),
                           QStringLiteral("ContactsSyncCredentialHashIndex"), QStringLiteral("ContactsSyncStatusIndex")}));
    EXPECT_FALSE(inTransaction());
}

TEST_F(LocalContactsStorageTest, EmptyCredentialsWriteNothing)
{
    auto storage = start();
    // One case for each way to add a contact: a single credential, a list, and a bare hash.
    const std::vector<std::pair<const char*, std::function<bool(qint64&)>>> cases = {
        {"one empty credential",
         [&](qint64& id) { return storage->addNewContact(Credential{1, QString()}, "n", "c", {}, id); }},
        {"empty list", [&](qint64& id) { return storage->addNewContact(QList<Credential>{}, id); }},
        {"empty hash", [&](qint64& id) { return storage->addNewContactWithCredentialHashOnly(QByteArray(), id); }},
    };
    for (const auto& entry : cases) {
        // A new capture for each case, so that the count of one message below is not mixed with
        // that of the case before.
        LogCapture log("c.cntcs.st", QtDebugMsg);
        // A value no new row would get, so an id written in spite of the refusal would show.
        qint64 id = -5;
        EXPECT_FALSE(entry.second(id)) << entry.first;
        EXPECT_EQ(id, -5) << entry.first;
        EXPECT_EQ(log.lines().filter(QStringLiteral("ERROR: empty credential!")).size(), 1) << entry.first;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Contacts")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactCredentials")).toInt(), 0);
}

TEST_F(LocalContactsStorageTest, CredentialRowsHashTheLowerCasedTextAndKeepTheOriginal)
{
    auto storage = start();
    qint64 bob = 0;
    ASSERT_TRUE(storage->addNewContact(Credential{2, QStringLiteral("Bob@X.org")}, QStringLiteral("Bob"),
                                       QStringLiteral("X Inc"), {}, bob));
    EXPECT_GT(bob, 0);
    // SQL hex() prints capitals, hence toUpper. The hash is that of the lower-cased address while
    // the original column keeps the typed spelling, and this overload marks the credential as
    // registered.
    EXPECT_EQ(rows(QStringLiteral("SELECT hex(hash), contactId, original, type, registered FROM ContactCredentials")),
              QStringList{QString::fromLatin1(kBobHashHex).toUpper() + QStringLiteral("|%1|Bob@X.org|2|1").arg(bob)});
    // An empty optional photo is stored as NULL, not as an empty blob.
    EXPECT_EQ(rows(QStringLiteral("SELECT name, company, photo, authorized, found, hiddenInContactList FROM Contacts")),
              QStringList{QStringLiteral("Bob|X Inc|NULL|1|0|0")});

    qint64 listed = 0;
    ASSERT_TRUE(storage->addNewContact(
        QList<Credential>{{1, QStringLiteral("+1 555 0100")}, {2, QStringLiteral("Ann@Y.org")}}, listed));
    // The list overload leaves both credentials unregistered, unlike the single one above. The
    // phone number sorts first because '+' comes before letters in SQLite's default byte order.
    EXPECT_EQ(rows(QStringLiteral("SELECT original, type, registered FROM ContactCredentials WHERE contactId=%1 "
                                  "ORDER BY original")
                       .arg(listed)),
              (QStringList{QStringLiteral("+1 555 0100|1|0"), QStringLiteral("Ann@Y.org|2|0")}));
    EXPECT_EQ(storage->credentialHash(QStringLiteral("Ann@Y.org")),
              storage->credentialHash(QStringLiteral("ann@y.org")));

    // Three bytes are no SHA-256 hash, which shows that the given hash is stored as it is, without
    // a check of its length.
    const QByteArray hash = QByteArray::fromHex("00ff10");
    qint64 hashOnly = 0;
    ASSERT_TRUE(storage->addNewContactWithCredentialHashOnly(hash, hashOnly));
    // The original column is an empty string, not NULL, as rows() would print NULL by name.
    EXPECT_EQ(rows(QStringLiteral("SELECT hex(hash), original, type, registered FROM ContactCredentials WHERE "
                                  "contactId=%1")
                       .arg(hashOnly)),
              QStringList{QStringLiteral("00FF10||3|1")});

    QList<_Contact> contacts;
    ASSERT_TRUE(storage->loadAllContacts(contacts));
    // The contacts come back in the order they were added: Bob, the one made from a list, and the
    // one known only by its hash.
    ASSERT_EQ(contacts.size(), 3);
    EXPECT_TRUE(contacts[0].registered);
    EXPECT_FALSE(contacts[1].registered);
    // A contact made from a hash alone is kept out of sight and marked as still to be looked up,
    // since nothing but the hash is known of it.
    EXPECT_TRUE(contacts[2].hidden);
    EXPECT_TRUE(contacts[2].lookupPending);
    EXPECT_FALSE(contacts[2].needsUpdate);
    EXPECT_EQ(contacts[2].credentials.value(0).hash, hash);
    // A NULL time of the last query loads as the epoch.
    EXPECT_EQ(contacts[0].lastRegisteredQuery.toMSecsSinceEpoch(), 0);
    EXPECT_FALSE(inTransaction());
}

TEST_F(LocalContactsStorageTest, CollidingCredentialHashRollsTheContactBack)
{
    auto storage = start();
    qint64 first = 0;
    ASSERT_TRUE(storage->addNewContact(Credential{2, QStringLiteral("bob@x.org")}, "Bob", "", {}, first));
    qint64 second = 0;
    // Lower-cased, this is the address Bob already has, so the hash collides with the primary key
    // of ContactCredentials. By then the contact row with its photo has been inserted and must be
    // taken back.
    EXPECT_FALSE(storage->addNewContact(Credential{2, QStringLiteral("BOB@x.ORG")}, "Other", "",
                                        utility::optional<QByteArray>(QByteArray("photo")), second));
    // The id of the rolled-back row stays in the out argument.
    EXPECT_GT(second, first);
    qint64 third = 0;
    // Only the second credential collides, so the contact and the already written +100 both have
    // to go.
    EXPECT_FALSE(storage->addNewContact(
        QList<Credential>{{1, QStringLiteral("+100")}, {2, QStringLiteral("Bob@X.org")}}, third));
    EXPECT_EQ(rows(QStringLiteral("SELECT id, name FROM Contacts")), QStringList{QStringLiteral("%1|Bob").arg(first)});
    // Bob's own credential is the one left; a second row would be the +100 of the failed list.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactCredentials")).toInt(), 1);
    EXPECT_FALSE(inTransaction());
}

TEST_F(LocalContactsStorageTest, CertificatesNeedBytesAndAUniqueSerialAndLoadOnlyWhenDer)
{
    auto storage = start();
    qint64 a = 0, b = 0;
    ASSERT_TRUE(storage->addNewContact(Credential{0, QStringLiteral("alice")}, "Alice", "", {}, a));
    ASSERT_TRUE(storage->addNewContact(Credential{0, QStringLiteral("bert")}, "Bert", "", {}, b));
    const QByteArray der = makeTestCertificateDer(77);
    ASSERT_FALSE(der.isEmpty());

    struct Refused
    {
        const char* what;
        QByteArray bytes;
        qint64 serial;
    };
    // Each case has a single flaw: valid bytes with serial 0, then a usable serial without bytes.
    for (const Refused& refused : {Refused{"serial 0", der, 0}, Refused{"no bytes", QByteArray(), 5}}) {
        _ContactCertificate certificate{0, refused.bytes, refused.serial, false, nullptr};
        EXPECT_FALSE(storage->addContactCertificate(a, certificate)) << refused.what;
    }
    _ContactCertificate good{0, der, 77, true, nullptr};
    ASSERT_TRUE(storage->addContactCertificate(a, good));
    // A successful write puts the new row's id into the caller's struct, which came in with id 0.
    EXPECT_EQ(good.id, scalar(QStringLiteral("SELECT id FROM ContactCertificates WHERE serialNumber=77")).toLongLong());
    // The column holds base64 text, so reading it back needs decoding before the bytes can be
    // parsed.
    EXPECT_EQ(scalar(QStringLiteral("SELECT cert FROM ContactCertificates")).toByteArray(), der.toBase64());
    // The certificate inside has serial 78, but the uniqueness rule looks at the number passed
    // beside it. It also spans contacts: 77 belongs to Alice, so Bert cannot have it.
    _ContactCertificate sameSerial{0, makeTestCertificateDer(78), 77, false, nullptr};
    EXPECT_FALSE(storage->addContactCertificate(b, sameSerial));
    // Writing does not parse the bytes, so this row is accepted; it is the load below that leaves
    // it out.
    _ContactCertificate garbage{0, QByteArray("not a certificate"), 91, false, nullptr};
    ASSERT_TRUE(storage->addContactCertificate(b, garbage));

    QList<_Contact> contacts;
    ASSERT_TRUE(storage->loadAllContacts(contacts));
    ASSERT_EQ(contacts.size(), 2);
    ASSERT_EQ(contacts[0].certificates.size(), 1);
    // Loading undoes the base64, so the caller gets the original DER bytes next to the parsed
    // certificate.
    EXPECT_EQ(contacts[0].certificates[0].certificate, der);
    EXPECT_EQ(contacts[0].certificates[0].serialNumber, 77);
    EXPECT_TRUE(contacts[0].certificates[0].confirmed);
    ASSERT_TRUE(contacts[0].certificates[0].x509);
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(contacts[0].certificates[0].x509.get())), 77);
    EXPECT_EQ(contacts[1].name, QStringLiteral("Bert"));
    // A bad certificate costs only itself: Bert is still loaded, with an empty list.
    EXPECT_TRUE(contacts[1].certificates.isEmpty());

    // Credentials and certificates go with their contact.
    EXPECT_TRUE(storage->deleteContact(a));
    // Deleting an id that does not exist counts as success.
    EXPECT_TRUE(storage->deleteContact(123456));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactCredentials WHERE contactId=%1").arg(a)).toInt(), 0);
    // The row that remains is Bert's unparsable one, which the load skipped but did not delete.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactCertificates")).toInt(), 1);
}

// Makes an entry whose fields all follow from n. For n = 7 the platform id is p00007, the
// credential and phone are +1555000007, the status is 7 % 3 = 1 and the name is Name 7. The zero
// padding makes text order equal to number order, and equal n give equal keys, which the tests use
// to make duplicates.
_ContactsSyncEntry syncEntry(int n)
{
    const QString credential = QStringLiteral("+1555%1").arg(n, 6, 10, QLatin1Char('0'));
    return _ContactsSyncEntry{QStringLiteral("p%1").arg(n, 5, 10, QLatin1Char('0')), credential,
                              LocalContactsStorage::credentialHash(credential), n % 3, credential,
                              QStringLiteral("Name %1").arg(n)};
}

// A load large enough to be parsed on several threads keeps each contact's
// certificates in order and leaves out exactly those that are no DER
// certificate, trailing bytes included.
TEST_F(LocalContactsStorageTest, ALargeLoadKeepsTheParsableCertificatesOfEachContactInOrder)
{
    constexpr int kContacts = 1200;
    auto storage = start();
    const QByteArray der = makeTestCertificateDer(5);
    ASSERT_FALSE(der.isEmpty());
    // One commit for all the rows.
    ASSERT_TRUE(storage->beginBatch());
    // Even contacts get three certificates with the bad one in the middle, odd ones get two good
    // ones, so every contact must load exactly two.
    for (int i = 0; i < kContacts; ++i) {
        qint64 id = 0;
        ASSERT_TRUE(storage->addNewContact(Credential{0, QStringLiteral("c%1").arg(i)}, "C", "", {}, id));
        // Serials must be unique over all contacts. Steps of ten leave room for three each:
        // contact 2 uses 1020, 1021 and 1022, contact 3 starts at 1030.
        const qint64 base = 1000 + 10 * qint64(i);
        _ContactCertificate first{0, der, base, false, nullptr};
        // Contacts 0, 6, 12 and so on store a valid certificate with one byte too many; the other
        // even ones, such as 2 and 4, store plain garbage.
        _ContactCertificate bad{0, i % 3 == 0 ? der + QByteArray("x") : QByteArray("garbage"), base + 1, false, nullptr};
        _ContactCertificate last{0, der, base + 2, true, nullptr};
        ASSERT_TRUE(storage->addContactCertificate(id, first));
        if (i % 2 == 0) {
            ASSERT_TRUE(storage->addContactCertificate(id, bad));
        }
        ASSERT_TRUE(storage->addContactCertificate(id, last));
    }
    ASSERT_TRUE(storage->endBatch());

    QList<_Contact> contacts;
    ASSERT_TRUE(storage->loadAllContacts(contacts));
    ASSERT_EQ(contacts.size(), kContacts);
    for (int i = 0; i < kContacts; ++i) {
        const qint64 base = 1000 + 10 * qint64(i);
        ASSERT_EQ(contacts[i].certificates.size(), 2) << i;
        // The serials base and base + 2 tell the certificates apart; with equal bytes in all of
        // them, only the column shows that none was swapped or given to another contact.
        EXPECT_EQ(contacts[i].certificates[0].serialNumber, base) << i;
        EXPECT_EQ(contacts[i].certificates[1].serialNumber, base + 2) << i;
        for (const _ContactCertificate& certificate : contacts[i].certificates) {
            ASSERT_TRUE(certificate.x509) << i;
            // All rows share one certificate made with serial 5, so the parsed number differs from
            // the stored column, and loading accepts that.
            EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(certificate.x509.get())), 5);
        }
    }
}

TEST_F(LocalContactsStorageTest, AddressBookEntriesGoInBatchesOfOneTransaction)
{
    auto storage = start();
    // The entries refer to their session by foreign key, so session 9 has to exist first.
    sql(QStringLiteral("INSERT INTO ContactsSyncSession(id) VALUES(9)"));
    QList<_ContactsSyncEntry> entries;
    for (int n = 0; n < 2499; ++n)
        entries << syncEntry(n);
    // Inserted before the two invalid entries, whose later insertion at 10 and 2000 moves
    // positions but keeps the missing platform id ahead of the missing phone. The list ends up
    // with 2502 entries.
    entries.insert(1500, syncEntry(7));  // the same platform id and credential again
    _ContactsSyncEntry noPlatformId = syncEntry(5000);
    noPlatformId.platformId.clear();
    _ContactsSyncEntry noPhone = syncEntry(5001);
    noPhone.originalPhone.clear();
    entries.insert(10, noPlatformId);
    entries.insert(2000, noPhone);

    LogCapture log("c.cntcs.st", QtWarningMsg);
    ASSERT_TRUE(storage->addNewContactsSync(entries, 9));
    // The two invalid entries are left out before batching, which leaves 2499 + 1 duplicate = 2500
    // rows: 1001 + 1001 + 498. The duplicate still counts here, as it is the table that drops it.
    ASSERT_EQ(storage->batches.size(), 3);
    EXPECT_EQ(storage->batches[0].rows, 1001);
    EXPECT_EQ(storage->batches[1].rows, 1001);
    EXPECT_EQ(storage->batches[2].rows, 498);
    for (const auto& batch : storage->batches)
        EXPECT_TRUE(batch.inTransaction);
    EXPECT_FALSE(inTransaction());
    // One less than the 2500 rows sent: the second p00007 meets the primary key and is ignored
    // without failing its batch.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactsSync")).toInt(), 2499);
    const QStringList warnings = log.lines().filter(QStringLiteral("Invalid parameters! PlatformId:"));
    // One warning for each invalid entry, in list order: first the one without platform id, then
    // the one without phone.
    ASSERT_EQ(warnings.size(), 2);
    // No address-book data but the platform id goes to the log.
    EXPECT_TRUE(warnings[1].contains(QStringLiteral("p05001")));
    EXPECT_FALSE(warnings[1].contains(QStringLiteral("+1555005001")));
    EXPECT_FALSE(warnings[0].contains(QString::fromLatin1(syncEntry(5000).credentialHash.toHex())));

    const _ContactsSyncEntry probe = syncEntry(42);
    // The hash is stored as hex text in this table, unlike the blob in ContactCredentials. The
    // status is 42 % 3 = 0.
    EXPECT_EQ(rows(QStringLiteral("SELECT credentialHash, status, originalPhone, name, contactsSyncSessionId FROM "
                                  "ContactsSync WHERE platformId='p00042'")),
              QStringList{QString::fromLatin1(probe.credentialHash.toHex()) + QStringLiteral("|0|+1555000042|Name 42|9")});
    QList<_ContactsSyncEntry> read;
    ASSERT_TRUE(storage->getContactsSync(read));
    EXPECT_EQ(read.size(), 2499);
    QList<_ContactsSyncEntry> byStatus;
    ASSERT_TRUE(storage->getContactsSyncByStatus(byStatus, 2));
    // Statuses run 0, 1, 2 in turn, so a third of 2499 entries has status 2: numbers 2, 5, 8 up to
    // 2498, which makes 833.
    ASSERT_EQ(byStatus.size(), 833);
    EXPECT_EQ(byStatus[0].platformId, QStringLiteral("p00002"));
    EXPECT_EQ(byStatus[0].credentialHash, syncEntry(2).credentialHash);
    EXPECT_EQ(byStatus[1].platformId, QStringLiteral("p00005"));

    EXPECT_TRUE(storage->deleteContactSyncByLoginHash(probe.credentialHash));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactsSync WHERE platformId='p00042'")).toInt(), 0);
    // 7 is a status that syncEntry never gives, so the deletion by status below hits this entry
    // alone.
    EXPECT_TRUE(storage->setContactsSyncStatus(syncEntry(43).credential, 7));
    EXPECT_EQ(scalar(QStringLiteral("SELECT status FROM ContactsSync WHERE platformId='p00043'")).toInt(), 7);
    EXPECT_TRUE(storage->deleteContactsSyncByStatus(7));
    EXPECT_TRUE(storage->deleteContactSyncByPlatformId(QStringLiteral("p00044")));
    // Three are gone: p00042 by its hash, p00043 by its status and p00044 by its platform id, so
    // 2499 - 3 = 2496.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactsSync")).toInt(), 2496);

    storage->batches.clear();
    // With nothing valid to write the call still succeeds, and it must not run an empty batch.
    EXPECT_TRUE(storage->addNewContactsSync({noPlatformId, noPhone}, 9));
    EXPECT_TRUE(storage->addNewContactsSync({}, 9));
    EXPECT_TRUE(storage->batches.isEmpty());
}

TEST_F(LocalContactsStorageTest, ImportSessionIsWrittenWithItsEntriesOrNotAtAll)
{
    auto storage = start();
    _ContactsSyncSession session;
    session.id = 31;
    session.normalizedPhonesCount = 12;
    for (int n = 0; n < 1500; ++n)
        session.entries << syncEntry(n);
    ASSERT_TRUE(storage->addNewContactsSyncSession(session));
    // The import count is not set above: 1500 is the number of entries in the session, while 12 is
    // passed through as given.
    EXPECT_EQ(rows(QStringLiteral("SELECT id, contactsForImportCount, normalizedPhonesCount FROM ContactsSyncSession")),
              QStringList{QStringLiteral("31|1500|12")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactsSync WHERE contactsSyncSessionId=31")).toInt(), 1500);

    // Entries need their session row.
    EXPECT_FALSE(storage->addNewContactsSync({syncEntry(9000)}, 99));

    // A batch that fails (a NULL credential in the second one) takes the
    // session row with it.
    _ContactsSyncSession failing;
    failing.id = 32;
    for (int n = 3000; n < 4500; ++n)
        failing.entries << syncEntry(n);
    // Index 1200 lies beyond the first batch of 1001 rows, so that batch has already run when the
    // second fails. A null QString is bound as SQL NULL, which the column refuses; the phone is
    // still set, so the entry is not filtered out beforehand.
    failing.entries[1200].credential = QString();
    {
        LogCapture log("c.cntcs.st", QtCriticalMsg);
        EXPECT_FALSE(storage->addNewContactsSyncSession(failing));
        EXPECT_EQ(log.lines().filter(QStringLiteral("addNewContactsSync")).size(), 1);
    }
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM ContactsSyncSession")), QStringList{QStringLiteral("31")});
    // These are the rows of session 31. The 1001 rows written by the first batch of session 32 are
    // gone with it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactsSync")).toInt(), 1500);
    EXPECT_FALSE(inTransaction());

    // Deleting the session deletes its entries.
    sql(QStringLiteral("DELETE FROM ContactsSyncSession WHERE id=31"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactsSync")).toInt(), 0);
}

// A deferred foreign key that only the commit checks: the commit fails, and
// so does the write, with nothing of it kept and no transaction left open.
TEST_F(LocalContactsStorageTest, AFailedCommitIsAFailedWriteAndLeavesNoRows)
{
    auto storage = start();
    _ContactsSyncSession session;
    session.id = 40;
    session.entries << syncEntry(1);
    // No contact has the id -1, so a row with it breaks the foreign key, but a deferred key is
    // checked only at commit. Each insert therefore succeeds and the failure comes at the very
    // last step.
    sql(QStringLiteral("CREATE TABLE Dangling(contactId INTEGER REFERENCES Contacts(id) DEFERRABLE INITIALLY DEFERRED)"));
    sql(QStringLiteral("CREATE TRIGGER danglingCredential AFTER INSERT ON ContactCredentials BEGIN "
                       "INSERT INTO Dangling VALUES(-1); END"));
    sql(QStringLiteral("CREATE TRIGGER danglingSync AFTER INSERT ON ContactsSync BEGIN "
                       "INSERT INTO Dangling VALUES(-1); END"));
    // The first three cases trip the trigger on credentials, the session trips the one on
    // address-book entries.
    const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
        {"one credential",
         [&] {
             qint64 id = 0;
             return storage->addNewContact(Credential{2, QStringLiteral("bob@x.org")}, "Bob", "", {}, id);
         }},
        {"list",
         [&] {
             qint64 id = 0;
             return storage->addNewContact(QList<Credential>{{1, QStringLiteral("+100")}}, id);
         }},
        {"hash only",
         [&] {
             qint64 id = 0;
             return storage->addNewContactWithCredentialHashOnly(QByteArray::fromHex("00ff10"), id);
         }},
        {"sync session", [&] { return storage->addNewContactsSyncSession(session); }},
    };
    for (const auto& entry : cases) {
        EXPECT_FALSE(entry.second()) << entry.first;
        // SQLite keeps the transaction open when a commit fails on a deferred key, so the storage
        // has to roll back itself. If it did not, the next case would start inside the old
        // transaction.
        EXPECT_FALSE(inTransaction()) << entry.first;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Contacts")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactCredentials")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactsSyncSession")).toInt(), 0);

    // Written by hand because the storage cannot add a session while the trigger is in place. With
    // the row present, the failure below comes from the commit and not from a missing session.
    sql(QStringLiteral("INSERT INTO ContactsSyncSession (id, contactsForImportCount, normalizedPhonesCount) "
                       "VALUES (41, 1, 0)"));
    EXPECT_FALSE(storage->addNewContactsSync({syncEntry(2)}, 41));
    EXPECT_FALSE(inTransaction());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactsSync")).toInt(), 0);

    // An update whose commit fails keeps the contact as it was.
    sql(QStringLiteral("DROP TRIGGER danglingCredential"));
    // Bob can be added only now that the credential trigger is gone; the update trigger is created
    // after him and so affects only the change to Robert.
    qint64 bob = 0;
    ASSERT_TRUE(storage->addNewContact(Credential{2, QStringLiteral("bob@x.org")}, "Bob", "", {}, bob));
    sql(QStringLiteral("CREATE TRIGGER danglingUpdate AFTER UPDATE ON Contacts BEGIN "
                       "INSERT INTO Dangling VALUES(-1); END"));
    EXPECT_FALSE(storage->updateContact(bob, Credential{2, QStringLiteral("bob@x.org")}, "Robert", "", {}));
    EXPECT_FALSE(inTransaction());
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM Contacts WHERE id = %1").arg(bob)).toString(), QStringLiteral("Bob"));
}

TEST_F(LocalContactsStorageTest, PhotosAndFoundContacts)
{
    auto storage = start();
    qint64 withPhoto = 0, without = 0;
    ASSERT_TRUE(storage->addNewContact(Credential{0, QStringLiteral("p")}, "P", "",
                                       utility::optional<QByteArray>(QByteArray("\x89PNG", 4)), withPhoto));
    ASSERT_TRUE(storage->addNewContact(Credential{0, QStringLiteral("q")}, "Q", "", {}, without));
    // Filled beforehand to tell two results apart: an unknown contact returns false and leaves the
    // buffer alone, a contact without a photo returns true and empties it.
    QByteArray photo("unchanged");
    EXPECT_FALSE(storage->getContactPhoto(photo, 999));
    EXPECT_EQ(photo, QByteArray("unchanged"));
    EXPECT_TRUE(storage->getContactPhoto(photo, without));
    EXPECT_TRUE(photo.isEmpty());
    EXPECT_TRUE(storage->getContactPhoto(photo, withPhoto));
    // The length is given explicitly and compared in full, as the photo is binary data and not
    // text.
    EXPECT_EQ(photo, QByteArray("\x89PNG", 4));
    ASSERT_TRUE(storage->setContactBigPhoto(withPhoto, QByteArray("big")));
    QByteArray big;
    EXPECT_TRUE(storage->getContactBigPhoto(big, withPhoto));
    EXPECT_EQ(big, QByteArray("big"));
    QList<_Contact> contacts;
    ASSERT_TRUE(storage->loadAllContacts(contacts));
    // Loading all contacts leaves the big photo out even though it is stored; it has to be fetched
    // by getContactBigPhoto.
    EXPECT_TRUE(contacts[0].bigPhoto.isEmpty());

    ASSERT_TRUE(storage->setContactFound(without, true));
    // Only the found contacts are visited, not every row with its photo.
    EXPECT_TRUE(rows(QStringLiteral("EXPLAIN QUERY PLAN DELETE FROM Contacts WHERE found = 1"))
                    .join(QLatin1Char(' '))
                    .contains(QStringLiteral("ContactsFoundIndex")));
    EXPECT_TRUE(storage->deleteFoundContacts());
    // Only the contact marked as found is deleted; the other keeps its row.
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM Contacts")), QStringList{QString::number(withPhoto)});
}

TEST_F(LocalContactsStorageTest, AFoundContactThatAChatNamesIsKept)
{
    auto storage = start();
    // The chats' member rows, as the chats storage keeps them beside.
    sql(QStringLiteral("CREATE TABLE ChatUsers(id INTEGER PRIMARY KEY, chatId INTEGER, contactId INTEGER)"));
    // Three cases: written is found and named by a chat, searched is only found, and added was
    // never marked as found.
    qint64 written = 0, searched = 0, added = 0;
    ASSERT_TRUE(storage->addNewContact(Credential{0, QStringLiteral("written")}, "W", "", {}, written));
    ASSERT_TRUE(storage->addNewContact(Credential{0, QStringLiteral("searched")}, "S", "", {}, searched));
    ASSERT_TRUE(storage->addNewContact(Credential{0, QStringLiteral("added")}, "A", "", {}, added));
    ASSERT_TRUE(storage->setContactFound(written, true));
    ASSERT_TRUE(storage->setContactFound(searched, true));
    // Names only the first contact. The table is a plain one without a foreign key, so nothing in
    // the database itself would stop the deletion.
    sql(QStringLiteral("INSERT INTO ChatUsers(chatId, contactId) VALUES(7, %1)").arg(written));

    // Only searched goes: being found is not enough for deletion once a chat member row points to
    // the contact. PhotosAndFoundContacts makes the same call without creating ChatUsers, so the
    // call has to work with and without that table.
    EXPECT_TRUE(storage->deleteFoundContacts());
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM Contacts ORDER BY id")),
              (QStringList{QString::number(written), QString::number(added)}));
}

}  // namespace
