/*
 * Checks the certificate cache on the database of an open container. Incoming header entries live
 * in ChatKeysCacheIn and are looked up by header hash; outgoing entries live in ChatKeysCacheOut
 * and are looked up by chat id, where the row with chatId 0 holds the own certificates. Tests
 * write through the storage and read back through it and through SQL on the same connection. Some
 * change rows behind its back to show what it recomputes or drops. makeStorage comes first in each
 * test, as its initialize call brings the tables to version 2.
 */
#include "client-core/core/cryptocontainer/container/containertestsupport.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/storages/localcachedcertificatesstorage.h"
#include "core/utils/cityhash.h"
#include "support/logcapture.h"

#include <QDataStream>
#include <QSqlQuery>

using CoreApi::LocalCachedCertificatesStorage;
using CoreApi::ApiV2::CachedPublicHeaderInfo;
using CoreApi::ApiV2::CertificatesInfo;

namespace {

// Opens a new container for each test, so rows do not carry over from one test to the next.
// Storages made within one test share db_, so a second one finds what the first one wrote.
class LocalCachedCertificatesStorageTest : public ContainerTest
{
protected:
    void SetUp() override
    {
        container_ = makeOpenContainer();
        db_ = container_->database();
    }

    // Uses EXPECT because ASSERT_TRUE returns without a value and compiles only in void functions.
    // A failed initialize is therefore reported, but the test runs on.
    std::unique_ptr<LocalCachedCertificatesStorage> makeStorage()
    {
        auto storage = std::make_unique<LocalCachedCertificatesStorage>(nullptr, db_);
        EXPECT_TRUE(storage->initialize());
        return storage;
    }

    // The ASSERT leaves only this helper, so the calling test goes on after a failed statement.
    void sql(const QString& statement)
    {
        QSqlQuery query(db_);
        ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
    }

    QStringList outRows() { return rows(db_, QStringLiteral("SELECT chatId FROM ChatKeysCacheOut ORDER BY chatId")); }

    // Builds an entry that the storage accepts for a positive chat id; tests spoil single parts to
    // get refused ones. The three device lists hold different serials, so a mix-up between them
    // shows when the entry is read back.
    static CertificatesInfo chatInfo(qint64 chatId)
    {
        CertificatesInfo info;
        info.chatId = chatId;
        info.key = QByteArray(32, 'K');
        info.aad = QByteArray(16, 'A');
        info.timeStamp = 1700000000000;
        // One wrapped entry, no tail.
        info.encodedPublicHeader = QByteArray::fromHex("0001") + QByteArray(20, 'i');
        info.ownDeviceSerials = {1, 2};
        info.receiverDeviceSerials = {3};
        info.devicesByLogin = {qMakePair(QByteArray("login"), QList<qint64>{4, 5})};
        info.setCertificates({"-----BEGIN CERTIFICATE-----\nA", "-----BEGIN CERTIFICATE-----\nB"});
        return info;
    }

    // The order is header hash, key, aad and time, with the sizes the storage demands: 32, 32 and
    // 16 bytes. The fill character changes only the hash, which is what entries are looked up by.
    static CachedPublicHeaderInfo headerInfo(char fill)
    {
        return CachedPublicHeaderInfo{QByteArray(32, fill), QByteArray(32, 'k'), QByteArray(16, 'a'), 1234};
    }

    // Declared before db_, so the database handle is destroyed before this reference to its
    // container is dropped.
    std::shared_ptr<CoreApi::CryptoContainer> container_;
    QSqlDatabase db_;
};

TEST_F(LocalCachedCertificatesStorageTest, NewDatabaseHasBothTablesAndVersionTwo)
{
    auto storage = makeStorage();
    EXPECT_EQ(rows(db_, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE "
                                       "'ChatKeysCache%' ORDER BY name")),
              (QStringList{"ChatKeysCacheIn", "ChatKeysCacheOut"}));
    EXPECT_EQ(rows(db_, QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key = "
                                       "'LocalCachedCertificatesStorage'")),
              QStringList{"2"});
    // A chat that is not stored is reported by chatId -1, and a missing own row by hash 0.
    EXPECT_EQ(storage->getCachedCertificatesInfoByChatId(5).chatId, -1);
    EXPECT_EQ(storage->getOwnCertificatesKnownHash(), 0u);
}

TEST_F(LocalCachedCertificatesStorageTest, VersionOneKeepsIncomingAndLosesEveryOutgoingRow)
{
    {
        // This storage is gone before the version is set back, so the second one has to work from
        // the table contents.
        auto storage = makeStorage();
        ASSERT_TRUE(storage->updateChatCertificatesInfo(chatInfo(7)));
        ASSERT_TRUE(storage->updateOwnCertificatesInfo(99, {"own"}));
        ASSERT_TRUE(storage->updatePublicHeaderInfo(headerInfo('h')));
    }
    // Makes the database look like version 1, so the next initialize takes the step to version 2
    // with rows already in place.
    sql(QStringLiteral("UPDATE storageMigrationVersionsTable SET value = 1 WHERE key = "
                       "'LocalCachedCertificatesStorage'"));
    auto storage = makeStorage();
    // Both the row of chat 7 and the own row are gone, since the step empties the whole outgoing
    // table. The incoming entry is still found below.
    EXPECT_TRUE(outRows().isEmpty());
    EXPECT_EQ(storage->getPublicHeaderInfoByHeaderHash(QByteArray(32, 'h')).key, QByteArray(32, 'k'));
    EXPECT_EQ(rows(db_, QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key = "
                                       "'LocalCachedCertificatesStorage'")),
              QStringList{"2"});
}

TEST_F(LocalCachedCertificatesStorageTest, IncomingEntriesNeedCompleteRecordsAndExactHashes)
{
    auto storage = makeStorage();
    const CachedPublicHeaderInfo stored = headerInfo('h');
    ASSERT_TRUE(storage->updatePublicHeaderInfo(stored));
    const CachedPublicHeaderInfo read = storage->getPublicHeaderInfoByHeaderHash(stored.headerHash);
    EXPECT_EQ(read.headerHash, stored.headerHash);
    EXPECT_EQ(read.key, stored.key);
    EXPECT_EQ(read.aad, stored.aad);
    EXPECT_EQ(read.timeStamp, 1234);
    EXPECT_TRUE(read.isComplete());
    // Read again after a replacement: the new entry, not the one read before.
    CachedPublicHeaderInfo replaced = stored;
    replaced.timeStamp = 5678;
    ASSERT_TRUE(storage->updatePublicHeaderInfo(replaced));
    EXPECT_EQ(storage->getPublicHeaderInfoByHeaderHash(stored.headerHash).timeStamp, 5678);
    // There is one row: an entry with the same header hash replaces the old one instead of
    // standing beside it.
    EXPECT_EQ(rows(db_, QStringLiteral("SELECT timeStamp FROM ChatKeysCacheIn")), QStringList{"5678"});

    // The fill is that of the stored hash, so only the length differs. A lookup that cut or padded
    // the hash would find the entry; the right answer is an empty record with time 0.
    for (int size : {31, 33, 0}) {
        const CachedPublicHeaderInfo refused = storage->getPublicHeaderInfoByHeaderHash(QByteArray(size, 'h'));
        EXPECT_TRUE(refused.headerHash.isEmpty()) << size;
        EXPECT_EQ(refused.timeStamp, 0) << size;
    }
    EXPECT_TRUE(storage->getPublicHeaderInfoByHeaderHash(QByteArray(32, 'x')).key.isEmpty());

    struct Case
    {
        const char* name;
        CachedPublicHeaderInfo info;
    };
    // Each case breaks one rule and keeps the others. Their hashes differ from the stored one, so
    // an entry let through would add a row and push the count past 1.
    const Case refused[] = {
        {"16-byte key", {QByteArray(32, '1'), QByteArray(16, 'k'), QByteArray(16, 'a'), 1}},
        {"time 0", {QByteArray(32, '2'), QByteArray(32, 'k'), QByteArray(16, 'a'), 0}},
        {"31-byte hash", {QByteArray(31, '3'), QByteArray(32, 'k'), QByteArray(16, 'a'), 1}},
        {"17-byte aad", {QByteArray(32, '4'), QByteArray(32, 'k'), QByteArray(17, 'a'), 1}},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(storage->updatePublicHeaderInfo(c.info)) << c.name;
    EXPECT_EQ(rows(db_, QStringLiteral("SELECT count(*) FROM ChatKeysCacheIn")), QStringList{"1"});

    // The entry has been read before, so a copy kept in memory, if there is one, has to go along
    // with the rows.
    EXPECT_TRUE(storage->clearAllInCache());
    EXPECT_TRUE(storage->getPublicHeaderInfoByHeaderHash(stored.headerHash).key.isEmpty());
}

TEST_F(LocalCachedCertificatesStorageTest, ChatEntriesRoundTripAndTheHashFollowsTheList)
{
    auto storage = makeStorage();
    const CertificatesInfo stored = chatInfo(7);
    ASSERT_TRUE(storage->updateChatCertificatesInfo(stored));
    EXPECT_EQ(rows(db_, QStringLiteral("SELECT knownCertsHash, minVersion FROM ChatKeysCacheOut")),
              QStringList{QString::number(stored.knownCertsHash) + QStringLiteral("|0")});

    CertificatesInfo read = storage->getCachedCertificatesInfoByChatId(7);
    EXPECT_EQ(read.chatId, 7);
    EXPECT_EQ(read.key, stored.key);
    EXPECT_EQ(read.aad, stored.aad);
    EXPECT_EQ(read.timeStamp, stored.timeStamp);
    EXPECT_EQ(read.encodedPublicHeader, stored.encodedPublicHeader);
    EXPECT_EQ(read.knownCertificates, stored.knownCertificates);
    EXPECT_EQ(read.ownDeviceSerials, stored.ownDeviceSerials);
    EXPECT_EQ(read.receiverDeviceSerials, stored.receiverDeviceSerials);
    EXPECT_EQ(read.devicesByLogin, stored.devicesByLogin);
    EXPECT_FALSE(read.needsNewHeader);
    EXPECT_FALSE(read.headerOnly);
    EXPECT_TRUE(read.isValid());

    // The stored hash text is not what the record gets.
    sql(QStringLiteral("UPDATE ChatKeysCacheOut SET knownCertsHash = '12345' WHERE chatId = 7"));
    read = storage->getCachedCertificatesInfoByChatId(7);
    // The hash is worked out from the list on reading, as the XOR of the CityHash64 of each
    // certificate, and the planted 12345 is ignored. 29 is the length of each text: 28 for the
    // header with its line break and 1 for the letter. With XOR the order of the certificates does
    // not matter.
    const quint64 expected = cityHash64("-----BEGIN CERTIFICATE-----\nA", 29) ^
                             cityHash64("-----BEGIN CERTIFICATE-----\nB", 29);
    EXPECT_EQ(read.knownCertsHash, expected);
}

TEST_F(LocalCachedCertificatesStorageTest, UndecodableCertificateListReadsAsEmpty)
{
    auto storage = makeStorage();
    ASSERT_TRUE(storage->updateChatCertificatesInfo(chatInfo(7)));
    // The list is binary, so it is bound to a prepared query; sql() takes only statement text.
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("UPDATE ChatKeysCacheOut SET knownCertificates = :list WHERE chatId = 7"));
    // Two entries announced, the second cut short.
    query.bindValue(QStringLiteral(":list"), QByteArray::fromHex("00000002000000014100000009"));
    ASSERT_TRUE(query.exec());
    LogCapture warnings("c.other.st", QtWarningMsg);
    // The row is found, so chatId is 7, but the list is dropped as a whole, its complete first
    // entry included. The hash is then 0 and the record is not valid, so a matching chatId alone
    // does not mean that the entry can be used.
    const CertificatesInfo read = storage->getCachedCertificatesInfoByChatId(7);
    EXPECT_EQ(read.chatId, 7);
    EXPECT_TRUE(read.knownCertificates.isEmpty());
    EXPECT_EQ(read.knownCertsHash, 0u);
    EXPECT_FALSE(read.isValid());
    EXPECT_EQ(warnings.lines().size(), 1);
}

TEST_F(LocalCachedCertificatesStorageTest, IncompleteChatEntriesAreRefused)
{
    auto storage = makeStorage();
    LogCapture critical("c.other.st", QtCriticalMsg);
    // 0 belongs to the own row and -1 is the answer for a missing chat, so neither can be stored
    // as a chat.
    for (qint64 chatId : {0, -1}) {
        CertificatesInfo info = chatInfo(chatId);
        EXPECT_FALSE(storage->updateChatCertificatesInfo(info)) << chatId;
        // The header-only flag of the message layer does not lift the check.
        info.headerOnly = true;
        EXPECT_FALSE(storage->updateChatCertificatesInfo(info)) << chatId;
    }
    // Only the devices are missing here: with all three lists empty the entry is refused, although
    // key, header and certificates are filled.
    CertificatesInfo noDevices = chatInfo(3);
    noDevices.ownDeviceSerials.clear();
    noDevices.receiverDeviceSerials.clear();
    noDevices.devicesByLogin.clear();
    EXPECT_FALSE(storage->updateChatCertificatesInfo(noDevices));
    EXPECT_TRUE(outRows().isEmpty());
    // Five refusals, each logged once: two chat ids with two attempts each, and the entry without
    // devices.
    EXPECT_EQ(critical.lines().join('\n').count(QStringLiteral("ERROR: certs info not valided")), 5);
}

TEST_F(LocalCachedCertificatesStorageTest, OwnRowKeepsAnUnsignedHashAndGoesWithTheOutgoingCache)
{
    auto storage = makeStorage();
    // This is 9223372036854775813, above the largest qint64, 9223372036854775807. Passing through
    // a signed type on the way to the column would show up as a negative number there.
    const qulonglong hash = (qulonglong(1) << 63) + 5;
    ASSERT_TRUE(storage->updateOwnCertificatesInfo(hash, {"own-a", "own-b"}));
    // The own row carries no key, header or device data; those columns hold 0.
    EXPECT_EQ(rows(db_, QStringLiteral("SELECT knownCertsHash, key, aad, encodedPublicHeader, devicesInfo FROM "
                                       "ChatKeysCacheOut WHERE chatId = 0")),
              QStringList{"9223372036854775813|0|0|0|0"});
    EXPECT_EQ(storage->getOwnCertificatesKnownHash(), hash);
    EXPECT_EQ(storage->getCachedCertificatesInfoByChatId(0).knownCertificates, (QByteArrayList{"own-a", "own-b"}));

    // The own hash is kept as handed in: 7 comes back although the list is empty. Chat entries
    // differ, as theirs is recomputed from the list on reading.
    ASSERT_TRUE(storage->updateOwnCertificatesInfo(7, {}));
    EXPECT_EQ(storage->getOwnCertificatesKnownHash(), 7u);
    EXPECT_TRUE(storage->getCachedCertificatesInfoByChatId(0).knownCertificates.isEmpty());

    // Puts a chat row next to the own row, so that the clearing has to remove both.
    ASSERT_TRUE(storage->updateChatCertificatesInfo(chatInfo(4)));
    EXPECT_TRUE(storage->clearAllOutCache());
    EXPECT_EQ(storage->getOwnCertificatesKnownHash(), 0u);
    EXPECT_TRUE(outRows().isEmpty());
}

TEST_F(LocalCachedCertificatesStorageTest, KeysNeverReachTheLog)
{
    auto storage = makeStorage();
    LogCapture critical("c.other.st", QtCriticalMsg);
    CachedPublicHeaderInfo info = headerInfo('h');
    // Q and Z are not hex digits, so a run of them in the log cannot come from a value printed as
    // hex, such as the header hash.
    info.key = QByteArray(32, 'Q');
    info.aad = QByteArray(16, 'Z');
    storage->updatePublicHeaderInfo(info);
    // The update above is complete and this one is refused for its time of 0, so both outcomes run
    // under the capture.
    info.timeStamp = 0;
    storage->updatePublicHeaderInfo(info);
    const QString lines = critical.lines().join('\n');
    // Shows that the capture holds something. On an empty log the checks for missing text below
    // would pass without proving anything.
    EXPECT_TRUE(lines.contains(QString::fromLatin1(QByteArray(32, 'h').toHex())));
    EXPECT_FALSE(lines.contains(QStringLiteral("QQQQ")));
    // Four key bytes, 51515151 in hex, are enough to match, so a shortened print of the key is
    // caught as well.
    EXPECT_FALSE(lines.contains(QString::fromLatin1(QByteArray(4, 'Q').toHex())));
    EXPECT_FALSE(lines.contains(QStringLiteral("ZZZZ")));
}

}  // namespace
