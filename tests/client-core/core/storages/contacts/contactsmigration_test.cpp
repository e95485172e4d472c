/*
 * Checks how the contacts storage brings databases of schema versions 0 to 3 up to version 4. One
 * test copies each committed fixture, starts a storage on it and compares the schema, the kept
 * contacts, the emptied address book and the signals, then starts a second storage to see that
 * nothing is migrated twice. The other builds a database on which the migration must fail halfway
 * and checks that all of it is undone.
 */
#include "contactsfixtures.h"
#include "contactstestsupport.h"

#include <QFile>
#include <QSignalSpy>

namespace {

class ContactsMigrationTest : public ContactsDbTest
{
protected:
    // A copy of the committed fixture in place of the test's database.
    void openFixture(int version)
    {
        // The version is part of the name because QFile::copy does not overwrite: a shared name
        // would fail on the second round of a loop over versions.
        const QString copy = dir_.filePath(QStringLiteral("fixture-v%1.db").arg(version));
        ASSERT_TRUE(QFile::copy(contactsfixtures::fixturePath(version), copy))
            << contactsfixtures::fixturePath(version).toStdString();
        // A copy takes over the permissions of its source, which may be read-only in a checkout,
        // and the migration has to write.
        QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        reopen(copy);
    }
};

TEST_F(ContactsMigrationTest, OlderDatabasesMigrateToTheCurrentSchema)
{
    struct Case
    {
        int version;
        // One signal is expected from versions 0, 1 and 2 and none from version 3, so a database
        // that passes through several steps still asks only once.
        int ownCardSignals;
        // Compared with the output of rows(), which prints a NULL column as the text NULL. Version
        // 0 had no photo_big, so the migrated column is empty there.
        QString bigPhotoHex;
    };
    const QString bigPhoto = QString::fromLatin1(QByteArray("big photo of ann").toHex());
    for (const Case& c : {Case{0, 1, QStringLiteral("NULL")}, Case{1, 1, bigPhoto}, Case{2, 1, bigPhoto},
                          Case{3, 0, bigPhoto}}) {
        SCOPED_TRACE(c.version);
        openFixture(c.version);
        auto storage = std::make_unique<TestContactsStorage>(nullptr, db_);
        // Connected before initialize, since a signal sent during the migration would otherwise be
        // missed.
        QSignalSpy ownCard(storage.get(), &LocalContactsStorageInterface::callbackNeedUpdateOwnVcard);
        ASSERT_TRUE(storage->initialize());
        EXPECT_EQ(ownCard.count(), c.ownCardSignals);
        EXPECT_FALSE(inTransaction());
        EXPECT_EQ(rows(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key='LocalContactsStorage'")),
                  QStringList{QStringLiteral("4")});

        // The contacts stay, the address-book entries go and their table has
        // the later columns.
        EXPECT_EQ(rows(QStringLiteral("SELECT id, name, photo, photo_big FROM Contacts ORDER BY id")),
                  (QStringList{QStringLiteral("1|Ann|") + QString::fromLatin1(QByteArray(contactsfixtures::kAnnPhoto).toHex()) +
                                   QLatin1Char('|') + c.bigPhotoHex,
                               QStringLiteral("2|Bert|NULL|NULL")}));
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactsSync")).toInt(), 0);
        EXPECT_EQ(columns(QStringLiteral("ContactsSync")),
                  (QStringList{QStringLiteral("platformId"), QStringLiteral("credential"),
                               QStringLiteral("credentialHash"), QStringLiteral("status"),
                               QStringLiteral("originalPhone"), QStringLiteral("name"),
                               QStringLiteral("contactsSyncSessionId")}));
        // The fixtures of versions 0 and 1 lack this index, so there the migration has to create
        // it; in versions 2 and 3 it must simply survive.
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' AND "
                                        "name='ContactCertificatesContactIdIndex'"))
                      .toInt(),
                  1);

        QList<_Contact> contacts;
        ASSERT_TRUE(storage->loadAllContacts(contacts));
        ASSERT_EQ(contacts.size(), 2);
        EXPECT_EQ(contacts[0].credentials.size(), 2);
        // Only one of Ann's two credentials is stored as registered, and that is enough for the
        // contact to count as registered.
        EXPECT_TRUE(contacts[0].registered);
        EXPECT_TRUE(contacts[0].nameFromCard);
        EXPECT_EQ(contacts[0].lastRegisteredQuery.toMSecsSinceEpoch(), 1500000000000);
        ASSERT_EQ(contacts[0].certificates.size(), 1);
        EXPECT_EQ(contacts[0].certificates[0].serialNumber, contactsfixtures::kCertificateSerial);

        // The migrated table takes sessions and entries.
        _ContactsSyncSession session;
        session.id = 5;
        session.entries << _ContactsSyncEntry{QStringLiteral("b1"), QStringLiteral("+1"), QByteArray(32, '\x01'), 0,
                                              QStringLiteral("+1"), QStringLiteral("B")};
        EXPECT_TRUE(storage->addNewContactsSyncSession(session));
        // The entry is not deleted directly: it has to go with its session, which shows that the
        // migrated table has the cascading foreign key.
        sql(QStringLiteral("DELETE FROM ContactsSyncSession"));
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactsSync")).toInt(), 0);

        // The next start has nothing to do.
        storage.reset();
        // Runs on the same database, now at version 4, so initialize must succeed without asking
        // for the card again.
        TestContactsStorage again(nullptr, db_);
        QSignalSpy noSignal(&again, &LocalContactsStorageInterface::callbackNeedUpdateOwnVcard);
        ASSERT_TRUE(again.initialize());
        EXPECT_EQ(noSignal.count(), 0);
    }
}

TEST_F(ContactsMigrationTest, CutMigrationLeavesSchemaAndVersionAsTheyWere)
{
    // The name column of a later build is there already: the third step of
    // the address-book migration fails after the first two succeeded.
    const QString path = dir_.filePath(QStringLiteral("cut.db"));
    ASSERT_EQ(contactsfixtures::writeFixture(path, 3, {QStringLiteral("ALTER TABLE ContactsSync ADD COLUMN name TEXT")}),
              QString());
    reopen(path);
    // Taken after the extra statement, so the list already contains the early name column and has
    // to match exactly after the failure.
    const QStringList before = columns(QStringLiteral("ContactsSync"));
    TestContactsStorage storage(nullptr, db_);
    EXPECT_FALSE(storage.initialize());
    EXPECT_FALSE(inTransaction());
    EXPECT_EQ(columns(QStringLiteral("ContactsSync")), before);
    // The old entries are still there, although a migration that succeeds empties this table; the
    // rollback has to cover rows as well as columns.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactsSync")).toInt(), contactsfixtures::kSyncRows);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='ContactsSyncSession'")).toInt(), 0);
    // The version must stay at 3 together with the old schema; a 4 here would describe tables that
    // do not exist.
    EXPECT_EQ(rows(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key='LocalContactsStorage'")),
              QStringList{QStringLiteral("3")});
}

}  // namespace
