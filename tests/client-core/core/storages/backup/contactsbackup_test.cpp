/*
 * Tests how contacts are packed into a backup stream and restored from it, with container files as
 * the carrier. A pack is a 6-byte header followed by one record per contact, each led by its
 * 4-byte length; numbers are big-endian. Some tests pack real rows, while others build streams by
 * hand with the helpers of contactspack to get contents the packer would not write. Storage,
 * packer and restorer share the container's database, so the tests change rows by SQL between
 * packing and restoring. A failed restore must leave the tables as they were.
 */
#include "client-core/core/cryptocontainer/container/containertestsupport.h"
#include "contactspackbuilder.h"

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/storagepacker.h"
#include "core/storages/storagerestorer.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtEndian>

// A namespace of the file's own: the pack builder's names stay out of the
// other test files of a unity build.
namespace contactsbackuptest {

using namespace contactspack;

// The contact tables in an open container, with a packer and a restorer on
// its connection and the backup as a container file.
class ContactsBackupTest : public ContainerTest
{
protected:
    void SetUp() override
    {
        // The container has to be open before the rest is built, since the storage, the packer and
        // the restorer all take its database. Initializing the storage comes before any packing,
        // as the tests need the contact tables.
        container_ = makeOpenContainer(QStringLiteral("secret"));
        storage_ = std::make_unique<LocalContactsStorage>(nullptr, container_->database());
        ASSERT_TRUE(storage_->initialize());
        packer_ = std::make_unique<StoragePacker>(nullptr, container_->database());
        restorer_ = std::make_unique<StorageRestorer>(nullptr, container_->database());
    }

    QSqlDatabase db() const { return container_->database(); }
    // ASSERT_TRUE leaves only this helper when a statement fails; the test is marked as failed but
    // goes on.
    void sql(const QString& statement)
    {
        QSqlQuery query(db());
        ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
    }
    // The three tables as text, to tell whether a restore changed anything.
    QStringList tables()
    {
        // Each query has a fixed order, so two results can be compared as lists. Ids are included,
        // which makes a row that was deleted and inserted again under a new id count as a change.
        return rows(db(), QStringLiteral("SELECT * FROM Contacts ORDER BY id")) +
               rows(db(), QStringLiteral("SELECT hex(hash), contactId, original, type, registered FROM "
                                         "ContactCredentials ORDER BY hash")) +
               rows(db(), QStringLiteral("SELECT id, contactId, hex(cert), serialNumber, confirmed FROM "
                                         "ContactCertificates ORDER BY id"));
    }

    // Packs into a container file; the bytes it holds afterwards.
    QByteArray packed(bool expected = true)
    {
        // With expected set to false, the test states that packing must fail; the bytes written
        // until then are returned all the same.
        auto file = container_->openFile(QStringLiteral("/.backup_test"));
        EXPECT_EQ(file->open(CoreApi::FileOpenMode::Write), CoreApi::FileOpStatus::Ok);
        EXPECT_EQ(packer_->pack(*file), expected);
        // Closed before the file is read back by its path.
        file->close();
        return readFile(*container_, QStringLiteral("/.backup_test"));
    }
    // Returns the result instead of checking it, because tests expect success as well as failure.
    // Problems with the file itself are reported here.
    bool restored(const QByteArray& bytes)
    {
        EXPECT_TRUE(writeFile(*container_, QStringLiteral("/.backup_in"), bytes));
        auto file = container_->openFile(QStringLiteral("/.backup_in"));
        EXPECT_EQ(file->open(CoreApi::FileOpenMode::Read), CoreApi::FileOpStatus::Ok);
        const bool result = restorer_->restore(*file);
        file->close();
        return result;
    }
    // The registered flag matters to the restore, which matches a packed contact with a local one
    // only through registered contacts.
    qint64 addContact(const QString& name, const QString& credential, bool registered)
    {
        qint64 id = 0;
        EXPECT_TRUE(storage_->addNewContact(CoreApi::Credential{2, credential}, name, QString(), {}, id));
        EXPECT_TRUE(storage_->setContactRegistered(id, registered));
        return id;
    }

    // Declared first and so destroyed last, after the objects that work on its database.
    std::shared_ptr<CoreApi::CryptoContainer> container_;
    std::unique_ptr<LocalContactsStorage> storage_;
    std::unique_ptr<StoragePacker> packer_;
    std::unique_ptr<StorageRestorer> restorer_;
};

TEST_F(ContactsBackupTest, EmptyTablePacksToTheHeaderAlone)
{
    QSignalSpy progress(packer_.get(), &StoragePackerInterface::progressChanged);
    // No contacts means a header of six zero bytes with no record behind it.
    EXPECT_EQ(packed(), QByteArray(6, '\0'));
    // Progress is reported per contact, so an empty pack sends no signal.
    EXPECT_EQ(progress.count(), 0);
    // And restores as nothing.
    EXPECT_TRUE(restored(packed()));
    EXPECT_TRUE(tables().isEmpty());
}

TEST_F(ContactsBackupTest, OneContactPacksByteForByte)
{
    // The values tell similar cases apart: a NULL name against an empty company, a filled photo
    // against a missing one, and 0 and 1 taking turns in the flags.
    sql(QStringLiteral("INSERT INTO Contacts(id, name, company, photo, photo_big, lastRegisteredQuery, blocked, "
                       "favorites, invited, hiddenInContactList, found) VALUES(7, NULL, '', x'0102', NULL, "
                       "1500000000000, 1, 0, 1, 45, 0)"));
    // Type 258 is 0x0102 and goes into a single byte, so 02 is what remains. The character 233
    // lies outside ASCII and shows the text encoding: two bytes per character, 0041 00e9, with a
    // length of 4 that counts bytes.
    sql(QStringLiteral("INSERT INTO ContactCredentials(hash, contactId, original, type, registered) "
                       "VALUES(x'AABB', 7, 'A' || char(233), 258, 1)"));
    // The serial number is 0x0102030405060708, which makes its byte order visible. In the stream
    // it follows the confirmed flag, not the order of the columns here.
    sql(QStringLiteral("INSERT INTO ContactCertificates(contactId, cert, serialNumber, confirmed) "
                       "VALUES(7, x'C0DE', 72623859790382856, 1)"));
    // Texts and arrays start with a 4-byte length, where ffffffff means NULL and 0 means empty, so
    // the two stay distinct after a restore. The other fields have a fixed width.
    const QByteArray body = QByteArray::fromHex(
        "0000000000000007"  // id
        "ffffffff"          // name: null
        "00000000"          // company: empty
        "000000020102"      // photo
        "ffffffff"          // photo_big: null
        "0000015d3ef79800"  // lastRegisteredQuery
        "01" "00" "01"      // blocked, favorites, invited
        "000000000000002d"  // hiddenInContactList
        "00"                // found
        "01"                // one credential:
        "00000002aabb" "02" "00000004" "0041" "00e9" "01"
        "01"                // one certificate:
        "00000002c0de" "01" "0102030405060708");
    // After the six header bytes comes the length of the body, 79 here, which does not count its
    // own four bytes.
    QByteArray expected = QByteArray::fromHex("000000010001");
    putBE(expected, quint64(body.size()), 4);
    expected += body;
    QSignalSpy progress(packer_.get(), &StoragePackerInterface::progressChanged);
    EXPECT_EQ(packed().toHex(), expected.toHex());
    // One contact gives one signal, and that is already 100 percent.
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress[0][0].value<qint8>(), 100);
}

TEST_F(ContactsBackupTest, CountersFollowTheirEntries)
{
    sql(QStringLiteral("INSERT INTO Contacts(id, name) VALUES(1, 'bare')"));
    QByteArray bytes = packed();
    // The record of a contact without credentials and certificates ends 00 00.
    EXPECT_EQ(bytes.right(2), QByteArray(2, '\0'));
    // The length sits right behind the 6-byte header and covers the rest of the file, less its own
    // 4 bytes.
    qint32 length = qFromBigEndian<qint32>(bytes.constData() + 6);
    EXPECT_EQ(length, bytes.size() - 6 - 4);

    sql(QStringLiteral("DELETE FROM Contacts"));
    qint64 id = 0;
    ASSERT_TRUE(storage_->addNewContact(
        QList<CoreApi::Credential>{{1, QStringLiteral("+1")}, {1, QStringLiteral("+2")}, {2, QStringLiteral("c@d")}},
        id));
    bytes = packed();
    // 03 is the number of credentials, and 00000020 is the length of the first one's hash, 32
    // bytes.
    const QByteArray counted = QByteArray::fromHex("03") + QByteArray::fromHex("00000020");
    // The credential count sits after the 46 bytes of fixed fields of a
    // contact whose texts and arrays are all null (4 bytes each).
    const int countAt = 6 + 4 + 8 + 4 * 4 + 8 + 3 + 8 + 1;
    // The offset works out as 54: 6 for the header, 4 for the length and 44 for the fields from id
    // to found.
    EXPECT_EQ(bytes.mid(countAt, 5).toHex(), counted.toHex());
    // The record ends with the number of certificates, 0 here, since the credentials come before
    // it.
    EXPECT_EQ(bytes.right(1), QByteArray(1, '\0'));
    length = qFromBigEndian<qint32>(bytes.constData() + 6);
    EXPECT_EQ(length, bytes.size() - 10);
}

TEST_F(ContactsBackupTest, PackRefusesWhatTheStreamCannotCarryAndFailedWrites)
{
    // 256 credentials do not fit the 8-bit counter.
    QList<CoreApi::Credential> credentials;
    for (int i = 0; i < 256; ++i)
        credentials << CoreApi::Credential{1, QStringLiteral("+%1").arg(i)};
    qint64 id = 0;
    ASSERT_TRUE(storage_->addNewContact(credentials, id));
    // Packing has to refuse: the count of 256 would be written as 0 and the reader would lose its
    // place. The check is inside packed().
    packed(false);
    // With +255 gone, the credentials +0 to +254 remain, 255 of them, the largest number the
    // counter can hold.
    sql(QStringLiteral("DELETE FROM ContactCredentials WHERE original = '+255'"));
    // 54 again, the place of the credential count. The cast is needed because at() returns a char,
    // which may be signed.
    EXPECT_EQ(packed().at(6 + 4 + 44), char(255));

    // A file that takes no writes.
    ASSERT_TRUE(writeFile(*container_, QStringLiteral("/.backup_ro"), QByteArray("x")));
    auto file = container_->openFile(QStringLiteral("/.backup_ro"));
    ASSERT_EQ(file->open(CoreApi::FileOpenMode::Read), CoreApi::FileOpStatus::Ok);
    // The file is open for reading, so the writes fail, and pack() has to pass that on as false.
    EXPECT_FALSE(packer_->pack(*file));
}

TEST_F(ContactsBackupTest, RestoreIntoTheSameDatabaseMatchesRegisteredContactsOnly)
{
    // One contact for each case: registered, not registered, and without any credential to match
    // by.
    const qint64 registered = addContact(QStringLiteral("Reg"), QStringLiteral("reg@x.org"), true);
    const qint64 unregistered = addContact(QStringLiteral("Unreg"), QStringLiteral("unreg@x.org"), false);
    sql(QStringLiteral("INSERT INTO Contacts(name) VALUES('no credentials')"));
    _ContactCertificate first{0, QByteArray("cert one"), 11, true, nullptr};
    _ContactCertificate second{0, QByteArray("cert two"), 12, false, nullptr};
    ASSERT_TRUE(storage_->addContactCertificate(registered, first));
    ASSERT_TRUE(storage_->addContactCertificate(unregistered, second));
    const QByteArray bytes = packed();
    // Taken before the restore, to compare who owns each hash and certificate afterwards.
    const QStringList credentialsBefore =
        rows(db(), QStringLiteral("SELECT hex(hash), contactId FROM ContactCredentials ORDER BY hash"));
    const QStringList certificatesBefore =
        rows(db(), QStringLiteral("SELECT id, contactId FROM ContactCertificates ORDER BY id"));

    QSignalSpy progress(restorer_.get(), &StorageRestorerInterface::progressChanged);
    ASSERT_TRUE(restored(bytes));
    // One signal per packed contact, whether it was matched or inserted.
    EXPECT_EQ(progress.count(), 3);
    // The registered contact matched itself; the other two came in again, and
    // their credentials and certificates stayed with the first copies.
    EXPECT_EQ(rows(db(), QStringLiteral("SELECT name FROM Contacts ORDER BY id")),
              (QStringList{QStringLiteral("Reg"), QStringLiteral("Unreg"), QStringLiteral("no credentials"),
                           QStringLiteral("Unreg"), QStringLiteral("no credentials")}));
    // The hash of Unreg is already in the table, so the second copy comes in without it and the
    // first keeps its row.
    EXPECT_EQ(rows(db(), QStringLiteral("SELECT hex(hash), contactId FROM ContactCredentials ORDER BY hash")),
              credentialsBefore);
    EXPECT_EQ(rows(db(), QStringLiteral("SELECT id, contactId FROM ContactCertificates ORDER BY id")),
              certificatesBefore);
}

TEST_F(ContactsBackupTest, HiddenContactTakesTheShownPackedCard)
{
    const qint64 id = addContact(QStringLiteral("Packed"), QStringLiteral("x@y.org"), true);
    // The packed copy carries this flag and still counts as shown, as the result below proves.
    ASSERT_TRUE(storage_->setContactHiddenBit8(id, true));
    ASSERT_TRUE(storage_->setContactPhoto(id, QByteArray("packed photo")));
    ASSERT_TRUE(storage_->setContactBigPhoto(id, QByteArray("packed big")));
    const QByteArray bytes = packed();

    // 9 makes the local contact hidden. Name, company and photo get other values, so that what the
    // restore overwrites can be seen.
    sql(QStringLiteral("UPDATE Contacts SET hiddenInContactList=9, name='Local', company='L', photo=NULL"));
    ASSERT_TRUE(restored(bytes));
    // The contact keeps its id, and its hidden value goes from 9 to 0. The packed card replaces
    // the local one as a whole: even the missing company overwrites L with NULL.
    EXPECT_EQ(rows(db(), QStringLiteral("SELECT id, hiddenInContactList, name, company, photo, photo_big FROM "
                                        "Contacts")),
              QStringList{QStringLiteral("%1|0|Packed|NULL|packed photo|packed big").arg(id)});

    // A packed copy that is hidden too leaves the contact as it is.
    sql(QStringLiteral("UPDATE Contacts SET hiddenInContactList=1, name='Local'"));
    ASSERT_TRUE(storage_->setContactHiddenBit1(id, true));
    // Packed anew, because the earlier bytes hold the copy that counts as shown.
    const QByteArray hiddenPack = packed();
    ASSERT_TRUE(restored(hiddenPack));
    EXPECT_EQ(rows(db(), QStringLiteral("SELECT hiddenInContactList, name FROM Contacts")),
              QStringList{QStringLiteral("1|Local")});
}

TEST_F(ContactsBackupTest, PackedContactsSharingAnUnknownHashAreBothInserted)
{
    // No local contact has this hash, so neither A nor B finds a match in the database as it was
    // before the restore.
    const QByteArray shared(32, '\x5a');
    Contact a;
    a.name = QStringLiteral("A");
    // A contact that is inserted keeps its packed hidden value; 4 appears again in the rows below.
    a.hidden = 4;
    a.credentials = {Credential{shared, 2, QStringLiteral("a@x"), true}};
    a.certificates = {Certificate{QByteArray("ca"), true, 501}};
    Contact b;
    b.id = 2;
    b.name = QStringLiteral("B");
    // B brings the shared hash and one of its own, to show that losing the first does not cost it
    // the second.
    b.credentials = {Credential{shared, 2, QStringLiteral("b@x"), true},
                     Credential{QByteArray(32, '\x5b'), 1, QStringLiteral("+3"), false}};
    Contact c;
    c.id = 3;
    c.name = QStringLiteral("C");
    c.lastRegisteredQuery = 1600000000000;
    c.blocked = true;
    c.found = true;

    QSignalSpy progress(restorer_.get(), &StorageRestorerInterface::progressChanged);
    ASSERT_TRUE(restored(pack({a, b, c})));
    ASSERT_EQ(progress.count(), 3);
    // Whole percentages, rounded down: 100 / 3 is 33 and 200 / 3 is 66.
    EXPECT_EQ(progress[0][0].value<qint8>(), 33);
    EXPECT_EQ(progress[1][0].value<qint8>(), 66);
    EXPECT_EQ(progress[2][0].value<qint8>(), 100);
    // The record has no field for authorized, yet restored contacts come out with 1.
    EXPECT_EQ(rows(db(), QStringLiteral("SELECT name, hiddenInContactList, lastRegisteredQuery, blocked, found, "
                                        "authorized FROM Contacts ORDER BY id")),
              (QStringList{QStringLiteral("A|4|0|0|0|1"), QStringLiteral("B|0|0|0|0|1"),
                           QStringLiteral("C|0|1600000000000|1|1|1")}));
    // The shared hash went to A, the first in the pack; B came in later and got only +3. The plus
    // sign sorts before letters, so B is listed first.
    EXPECT_EQ(rows(db(), QStringLiteral("SELECT c.name, cc.original, cc.type, cc.registered FROM ContactCredentials cc "
                                        "JOIN Contacts c ON c.id = cc.contactId ORDER BY cc.original")),
              (QStringList{QStringLiteral("B|+3|1|0"), QStringLiteral("A|a@x|2|1")}));
    // 6361 is ca in hex.
    EXPECT_EQ(rows(db(), QStringLiteral("SELECT hex(cert), serialNumber, confirmed FROM ContactCertificates")),
              QStringList{QStringLiteral("6361|501|1")});
}

TEST_F(ContactsBackupTest, BrokenPacksFailAndChangeNothing)
{
    // A row that exists beforehand, so that a failing restore that deletes or alters data is
    // noticed as well.
    addContact(QStringLiteral("Kept"), QStringLiteral("kept@x.org"), false);
    // None of the three has credentials, so they match nothing and are inserted when the pack is
    // whole.
    Contact one;
    one.name = QStringLiteral("one");
    Contact two = one;
    two.name = QStringLiteral("two");
    Contact three = one;
    three.name = QStringLiteral("three");
    const QByteArray good = pack({one, two, three});
    // Ends exactly between two records while the header still announces three, so no record is
    // damaged and only the count gives it away.
    const QByteArray afterTwo = good.left(6 + record(one).size() + record(two).size());
    QByteArray hugeLength = good;
    // Offset 6 is the length of the first record. 0x7FFFFFFF is the largest signed 32-bit number,
    // so adding anything to it in 32 bits would overflow.
    hugeLength.replace(6, 4, QByteArray::fromHex("7fffffff"));
    QByteArray shortLength = good;
    // 0x2d is 45, one byte less than the smallest record: 44 bytes of fields plus the two counts.
    shortLength.replace(6, 4, QByteArray::fromHex("0000002d"));
    QByteArray fieldPastRecord = header(1, 1);
    {
        // A name claiming more bytes than its record holds.
        QByteArray r = record(one);
        // Offset 12 skips the record's length and the id. The name then claims 256 bytes where it
        // has 6, while the record's own length stays right, so the check has to be made per field.
        r.replace(4 + 8, 4, QByteArray::fromHex("00000100"));
        fieldPastRecord += r;
    }
    const struct
    {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty file", QByteArray()},
        {"header cut", good.left(5)},
        {"cut after two of three records", afterTwo},
        {"record cut in the middle", good.left(good.size() - 3)},
        {"length 0x7FFFFFFF", hugeLength},
        {"length below the fixed fields", shortLength},
        {"field past its record", fieldPastRecord},
        {"total 0 with records", header(0, 3) + good.mid(6)},
    };
    // Taken once, outside the loop: every case has to leave this same state, so changes cannot add
    // up unseen.
    const QStringList before = tables();
    for (const auto& c : cases) {
        EXPECT_FALSE(restored(c.bytes)) << c.what;
        EXPECT_EQ(tables(), before) << c.what;
    }
    // The same records whole are taken.
    EXPECT_TRUE(restored(good));
    // Three more lines, one per contact, as they have neither credentials nor certificates.
    EXPECT_EQ(tables().size(), before.size() + 3);
}

TEST_F(ContactsBackupTest, MutatedPacksNeverCrashAndFailWithoutChanges)
{
    Contact a;
    a.name = QStringLiteral("Ann");
    a.company = QStringLiteral("Co");
    a.photo = QByteArray("photo");
    a.credentials = {Credential{QByteArray(32, '\x01'), 2, QStringLiteral("ann@x"), true},
                     Credential{QByteArray(32, '\x02'), 1, QStringLiteral("+1"), false}};
    a.certificates = {Certificate{QByteArray("cert"), true, 9}};
    Contact b;
    b.id = 2;
    b.name = QStringLiteral("Bob");
    b.credentials = {Credential{QByteArray(32, '\x03'), 0, QStringLiteral("bob"), true}};
    const QByteArray valid = pack({a, b});
    // Fixed seeds make each round repeatable, and the seed in the message leads back to the
    // failing bytes.
    for (quint32 seed = 1; seed <= 60; ++seed) {
        QRandomGenerator random(seed);
        QByteArray bytes = valid;
        switch (random.bounded(3)) {
        case 0:
            // Overwrites one to four bytes, since bounded(4) gives 0 to 3; the size stays the
            // same.
            for (int i = 0, n = 1 + random.bounded(4); i < n; ++i)
                bytes[random.bounded(bytes.size())] = char(random.bounded(256));
            break;
        case 1:
            // The bound is exclusive, so at least one byte is cut off, and the file may end up
            // empty.
            bytes.truncate(random.bounded(bytes.size()));
            break;
        default:
            // Inserts one to eight copies of one byte, which shifts everything behind them.
            bytes.insert(random.bounded(bytes.size()), QByteArray(1 + random.bounded(8), char(random.bounded(256))));
            break;
        }
        const QStringList before = tables();
        // A changed byte may sit inside a name or photo and leave the pack valid, so success is
        // accepted. Only a failure has to prove that nothing was changed.
        if (!restored(bytes)) {
            EXPECT_EQ(tables(), before) << "seed " << seed;
        }
        // Start each round from an empty database.
        sql(QStringLiteral("DELETE FROM Contacts"));
    }
}

TEST_F(ContactsBackupTest, PackRestoresAnEmptiedDatabaseAsItWas)
{
    // The capitals in the address show whether the stored form survives the trip unchanged.
    const qint64 id = addContact(QStringLiteral("Ann"), QStringLiteral("Ann@X.org"), true);
    ASSERT_TRUE(storage_->setContactFavorite(id, true));
    // A NULL time would come back as 0.
    ASSERT_TRUE(storage_->setContactLastRegisteredQuery(id));
    _ContactCertificate certificate{0, QByteArray("der"), 77, true, nullptr};
    ASSERT_TRUE(storage_->addContactCertificate(id, certificate));
    const QByteArray bytes = packed();
    const QStringList source = tables();

    sql(QStringLiteral("DELETE FROM Contacts"));
    // SQLite keeps the last AUTOINCREMENT ids in this table even when the rows are gone. Without
    // the reset, the restored rows would get higher ids and the comparison, which includes ids,
    // would fail.
    sql(QStringLiteral("DELETE FROM sqlite_sequence WHERE name IN ('Contacts', 'ContactCertificates')"));
    ASSERT_TRUE(restored(bytes));
    EXPECT_EQ(tables(), source);
}

}  // namespace contactsbackuptest
