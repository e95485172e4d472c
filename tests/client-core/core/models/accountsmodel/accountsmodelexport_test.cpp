#include "accountsmodelfixture.h"

#include "core/controllers/state.h"
#include "core/models/accountkeysexport.h"
#include "core/utils/tlssessionticket.h"
#include "support/logcapture.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QJsonObject>

#include <random>

namespace {

using Cert = CoreApi::CertificateState;
using Import = CoreApi::KeysImportResult;

QByteArray accountsModelExportFixture(const QString& name)
{
    QFile file(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/fixtures/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AccountsModelExportTest : public AccountsModelFixture
{
protected:
    void SetUp() override
    {
        AccountsModelFixture::SetUp();
        own_ = keyPair(1, Cert::Current);
        storage_->setStoredAccount(account({own_}));
        chats_->horizons = {{9001, 55, QStringLiteral("svc-1")}, {9002, 0, QString()}};
        initializeModel();
        takeEvents();
    }
    // A blob of the same account made on another device: one pair this
    // device has and one it has not.
    QByteArray otherDeviceExport(const QString& password)
    {
        other_ = keyPair(2, Cert::Current);
        model_->setAccount(account({own_, other_}));
        const QByteArray blob = model_->exportKeyPairsAndChatsHorizons(password);
        model_->setAccount(account({own_}));
        return blob;
    }
    // The plain document of a blob, read with the test's own derivation.
    QJsonObject openBlob(const QByteArray& blob, const QString& password)
    {
        const QByteArray key = AccountKeysExport::deriveKey(password.toUtf8(), blob.left(16));
        QByteArray plain;
        if (!AccountKeysExport::decrypt(key.right(32), blob.mid(16, 16), blob.mid(64), plain))
            return QJsonObject();
        return QJsonDocument::fromJson(plain).object();
    }
    // A blob made from a document of the test's own.
    static QByteArray sealDocument(const QJsonObject& object, const QString& password)
    {
        const QByteArray plain = QJsonDocument(object).toJson(QJsonDocument::Compact);
        const QByteArray salt(16, 's');
        const QByteArray iv(16, 'i');
        const QByteArray key = AccountKeysExport::deriveKey(password.toUtf8(), salt);
        return salt + iv + AccountKeysExport::hmacSha256(key.left(32), plain)
            + AccountKeysExport::encrypt(key.right(32), iv, plain);
    }
    void goOnline(bool online)
    {
        auto state = std::make_shared<CoreApi::State>(online ? quint32(CoreApi::State::Online) : 0u, 0u);
        model_->onStateChanged(state);
        flush();
    }

    _KeyPair own_;
    _KeyPair other_;
};

TEST_F(AccountsModelExportTest, AnExportImportsOnTheSameAccountWithoutDuplicatesAndCachesTheHorizons)
{
    LogCapture capture;
    const QByteArray blob = otherDeviceExport(QStringLiteral("sentinel-export-password"));
    ASSERT_FALSE(blob.isEmpty());
    EXPECT_EQ((blob.size() - 64) % 16, 0);
    EXPECT_GT(blob.size(), 64);

    const QJsonObject plain = openBlob(blob, QStringLiteral("sentinel-export-password"));
    EXPECT_EQ(plain.value(QStringLiteral("version")).toInt(), 1);
    EXPECT_EQ(plain.value(QStringLiteral("login")).toString(), QStringLiteral("Alice"));
    EXPECT_EQ(plain.value(QStringLiteral("key_pairs")).toArray().size(), 2);
    const QJsonObject firstPair = plain.value(QStringLiteral("key_pairs")).toArray().at(0).toObject();
    EXPECT_EQ(firstPair.value(QStringLiteral("subjectKeyId")).toString(), QString::fromLatin1(own_.subjectKeyId.toHex()));
    EXPECT_EQ(firstPair.value(QStringLiteral("certificate")).toString().toLatin1(), own_.certificate);
    const QJsonObject firstHorizon = plain.value(QStringLiteral("horizons")).toArray().at(0).toObject();
    EXPECT_EQ(firstHorizon.value(QStringLiteral("id")).toString(), QStringLiteral("9001"));
    EXPECT_EQ(firstHorizon.value(QStringLiteral("first_message_id")).toString(), QStringLiteral("55"));
    EXPECT_EQ(firstHorizon.value(QStringLiteral("first_service_message_id")).toString(), QStringLiteral("svc-1"));

    EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(blob, QStringLiteral("sentinel-export-password")), Import::Ok);
    ASSERT_EQ(storage_->importedKeys.size(), 1);
    EXPECT_EQ(storage_->importedKeys.first().first, other_.privateKey);
    EXPECT_EQ(storage_->importedKeys.first().second, other_.certificate);
    EXPECT_EQ(storage_->transactions, 1);
    EXPECT_EQ(storage_->commits, 1);
    const QList<_KeyPair> pairs = model_->getLoginKeyPairs();
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs[1].reqId, -1);
    EXPECT_EQ(pairs[1].state, Cert::Expired);
    EXPECT_EQ(pairs[1].subjectKeyId, other_.subjectKeyId);

    const QVariant cached = settings_->values.value({QStringLiteral("CachedHorizons"), QStringLiteral("CachedHorizons")});
    EXPECT_EQ(AccountsModel::decodeHorizons(cached.toByteArray()), chats_->horizons);
    // Offline: nothing is sent until the device is online.
    flush();
    EXPECT_TRUE(connection_->lastCall("sendMoveChatDeviceHorizons").name.isEmpty());

    for (const QString& line : capture.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("sentinel"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(other_.privateKey.mid(40, 32)))) << line.toStdString();
    }
}

TEST_F(AccountsModelExportTest, TheImportChecksComeInOrder)
{
    const QByteArray blob = otherDeviceExport(QStringLiteral("pw"));
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(blob.left(79), QStringLiteral("pw")), Import::InvalidData);
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(blob, QStringLiteral("wrong")), Import::CannotDecrypt);

    QJsonObject object = openBlob(blob, QStringLiteral("pw"));
    ASSERT_FALSE(object.isEmpty());
    QJsonObject changed = object;
    changed.insert(QStringLiteral("version"), 2);
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(sealDocument(changed, "pw"), "pw"), Import::UnsupportedVersion);
    changed = object;
    changed.insert(QStringLiteral("login"), QStringLiteral("alice"));
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(sealDocument(changed, "pw"), "pw"), Import::LoginMismatch);
    changed = object;
    changed.remove(QStringLiteral("version"));
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(sealDocument(changed, "pw"), "pw"), Import::InvalidData);
    changed = object;
    changed.insert(QStringLiteral("key_pairs"), QJsonArray());
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(sealDocument(changed, "pw"), "pw"), Import::InvalidData);
    changed = object;
    changed.remove(QStringLiteral("horizons"));
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(sealDocument(changed, "pw"), "pw"), Import::InvalidData);
    // The MAC covers the plain document: another document under the old MAC fails.
    changed = object;
    changed.insert(QStringLiteral("login"), QStringLiteral("Mallory"));
    QByteArray forged = sealDocument(changed, "pw");
    forged.replace(32, 32, sealDocument(object, "pw").mid(32, 32));
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(forged, "pw"), Import::InvalidData);
    EXPECT_TRUE(storage_->importedKeys.isEmpty());
    EXPECT_EQ(storage_->transactions, 0);
    EXPECT_TRUE(settings_->writes.isEmpty());

    // A device without chats exports an empty list, which imports.
    changed = object;
    changed.insert(QStringLiteral("horizons"), QJsonArray());
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(sealDocument(changed, "pw"), "pw"), Import::Ok);
}

// A file cut short or altered after its first block, opened with the right
// password, is told damaged; the same file under another password is still
// told the password does not match. Nothing is stored either way.
TEST_F(AccountsModelExportTest, ADamagedFileUnderTheRightPasswordIsToldDamagedNotAWrongPassword)
{
    const QByteArray blob = otherDeviceExport(QStringLiteral("pw"));
    ASSERT_GT(blob.size(), 64 + 16 * 6);
    const auto flipped = [&blob](int position) {
        QByteArray bytes = blob;
        bytes[position] = char(bytes[position] ^ 0x01);
        return bytes;
    };
    const struct
    {
        const char* name;
        QByteArray bytes;
    } damages[] = {
        {"cut inside a block", blob.left(blob.size() - 5)},
        {"cut at a block's end", blob.left(64 + 16 * 5)},
        {"only the first block left", blob.left(64 + 16)},
        {"a byte of the third block altered", flipped(64 + 16 * 2 + 3)},
        {"a byte of the last block altered", flipped(blob.size() - 1)},
    };
    for (const auto& damage : damages) {
        EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(damage.bytes, QStringLiteral("pw")), Import::InvalidData)
            << damage.name;
        EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(damage.bytes, QStringLiteral("wrong")), Import::CannotDecrypt)
            << damage.name;
    }
    EXPECT_TRUE(storage_->importedKeys.isEmpty());
    EXPECT_EQ(storage_->transactions, 0);
}

// The import under a key derived beforehand (what the fuzz harness calls)
// is the password form's: the same key opens the blob, another or a short
// one refuses it.
TEST_F(AccountsModelExportTest, TheImportUnderADerivedKeyIsThePasswordForms)
{
    const QByteArray blob = otherDeviceExport(QStringLiteral("pw"));
    const QByteArray key = AccountKeysExport::deriveKey("pw", blob.left(16));
    ASSERT_EQ(key.size(), 64);
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizonsUnderKey(blob, key.left(63)), Import::InvalidData);
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizonsUnderKey(blob, AccountKeysExport::deriveKey("wrong", blob.left(16))),
              Import::CannotDecrypt);
    EXPECT_TRUE(storage_->importedKeys.isEmpty());
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizonsUnderKey(blob, key), Import::Ok);
    ASSERT_EQ(storage_->importedKeys.size(), 1);
    EXPECT_EQ(storage_->importedKeys.first().second, other_.certificate);
}

TEST_F(AccountsModelExportTest, NoSingleBitFlipImports)
{
    const QByteArray blob = otherDeviceExport(QStringLiteral("pw"));
    std::mt19937 random(20261217);
    QList<int> positions;
    for (int i = 0; i < 64; i += 5)
        positions << i;
    for (int i = 0; i < 16; ++i)
        positions << 64 + int(random() % quint32(blob.size() - 64));
    positions << blob.size() - 1 << blob.size() - 17;
    for (int position : positions) {
        QByteArray flipped = blob;
        flipped[position] = char(flipped[position] ^ (1 << (random() % 8)));
        const Import result = model_->importKeyPairsAndChatsHorizons(flipped, QStringLiteral("pw"));
        EXPECT_TRUE(result == Import::CannotDecrypt || result == Import::InvalidData) << position;
    }
    EXPECT_TRUE(storage_->importedKeys.isEmpty());
}

// A key pair that cannot be stored, or a commit that fails: the import is
// refused, nothing stays of it, and a later import goes through.
TEST_F(AccountsModelExportTest, AStorageFailureRollsBackAndChangesNothing)
{
    const QByteArray blob = otherDeviceExport(QStringLiteral("pw"));
    struct Case
    {
        const char* name;
        bool insertFails;
        bool commitFails;
        int commits;
    };
    for (const Case& c : {Case{"insert", true, false, 0}, Case{"commit", false, true, 1}}) {
        SCOPED_TRACE(c.name);
        storage_->importSucceeds = !c.insertFails;
        storage_->commitSucceeds = !c.commitFails;
        storage_->commits = 0;
        storage_->rollbacks = 0;
        EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(blob, QStringLiteral("pw")), Import::KeyDerivationFailed);
        EXPECT_EQ(storage_->rollbacks, 1);
        EXPECT_EQ(storage_->commits, c.commits);
        EXPECT_EQ(model_->getLoginKeyPairs().size(), 1);
        EXPECT_TRUE(settings_->writes.isEmpty());
    }
    storage_->importSucceeds = true;
    storage_->commitSucceeds = true;
    // Inside a batch of the connection the import's commit only joins it;
    // the batch rolled back, the pairs are not the account's, and importing
    // again stores them instead of skipping them as known.
    ASSERT_TRUE(storage_->beginBatch());
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(blob, QStringLiteral("pw")), Import::Ok);
    EXPECT_FALSE(storage_->endBatch());
    EXPECT_EQ(model_->getLoginKeyPairs().size(), 1);
    storage_->importedKeys.clear();
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(blob, QStringLiteral("pw")), Import::Ok);
    EXPECT_EQ(model_->getLoginKeyPairs().size(), 2);
    ASSERT_EQ(storage_->importedKeys.size(), 1);
    EXPECT_EQ(storage_->importedKeys.first().second, other_.certificate);
}

TEST_F(AccountsModelExportTest, AnIndependentlyMadeBlobImports)
{
    const QByteArray blob = accountsModelExportFixture(QStringLiteral("keys-export.bin"));
    ASSERT_FALSE(blob.isEmpty());
    EXPECT_EQ(model_->importKeyPairsAndChatsHorizons(blob, QStringLiteral("fixture pässword")), Import::Ok);
    ASSERT_EQ(storage_->importedKeys.size(), 1);
    EXPECT_EQ(storage_->importedKeys.first().first,
              QByteArray("-----BEGIN PRIVATE KEY-----\nZml4dHVyZSBrZXk=\n-----END PRIVATE KEY-----\n"));
    EXPECT_EQ(model_->getLoginKeyPairs().last().subjectKeyId, QByteArray::fromHex("0a0b0c0d"));
    const QList<ChatFirstMessagesInfo> horizons = AccountsModel::decodeHorizons(
        settings_->values.value({QStringLiteral("CachedHorizons"), QStringLiteral("CachedHorizons")}).toByteArray());
    EXPECT_EQ(horizons, QList<ChatFirstMessagesInfo>({{9001, 123456789012, QStringLiteral("svc-7")}}));
}

TEST_F(AccountsModelExportTest, TheKeyDerivationEqualsTheArgon2Command)
{
    const QByteArray expected =
        QByteArray::fromHex(accountsModelExportFixture(QStringLiteral("keys-export-argon2.hex")).trimmed());
    ASSERT_EQ(expected.size(), 64);
    EXPECT_EQ(AccountKeysExport::deriveKey(QStringLiteral("fixture pässword").toUtf8(), "fixture-salt-16b"), expected);
}

TEST_F(AccountsModelExportTest, ImportedHorizonsAreSentOncePerTransitionToOnline)
{
    goOnline(true);
    const QByteArray blob = otherDeviceExport(QStringLiteral("pw"));
    connection_->clearCalls();
    ASSERT_EQ(model_->importKeyPairsAndChatsHorizons(blob, QStringLiteral("pw")), Import::Ok);
    flush();
    // Online already: the import sends at once.
    ASSERT_EQ(connection_->callNames(), QStringList({"sendMoveChatDeviceHorizons"}));
    quint64 opaque = connection_->lastCall("sendMoveChatDeviceHorizons").arguments.value(0).toULongLong();

    // A failed transfer keeps them for the next transition; a second online state sends nothing.
    emit connection_->callbackMoveChatDeviceHorizonsResult(opaque, 0x4000001000000004ull);
    goOnline(true);
    EXPECT_EQ(connection_->callNames().count(QStringLiteral("sendMoveChatDeviceHorizons")), 1);
    goOnline(false);
    goOnline(true);
    EXPECT_EQ(connection_->callNames().count(QStringLiteral("sendMoveChatDeviceHorizons")), 2);
    const RecordingFrontendConnection::Call sent = connection_->lastCall("sendMoveChatDeviceHorizons");
    const QVariantList horizons = sent.arguments.value(1).toList();
    ASSERT_EQ(horizons.size(), 2);
    EXPECT_EQ(horizons[0].value<ChatFirstMessagesInfo>(), chats_->horizons[0]);
    opaque = sent.arguments.value(0).toULongLong();

    // Only the answer to the last send counts.
    emit connection_->callbackMoveChatDeviceHorizonsResult(opaque - 1, 0);
    EXPECT_TRUE(chats_->horizonUpdates.isEmpty());
    emit connection_->callbackMoveChatDeviceHorizonsResult(opaque, 0);
    ASSERT_EQ(chats_->horizonUpdates.size(), 1);
    EXPECT_EQ(chats_->horizonUpdates.first(), chats_->horizons);
    EXPECT_EQ(settings_->clearedSections, QStringList({"CachedHorizons"}));
    goOnline(false);
    goOnline(true);
    EXPECT_EQ(connection_->callNames().count(QStringLiteral("sendMoveChatDeviceHorizons")), 2);
}

TEST_F(AccountsModelExportTest, GoingOnlineDropsALeftoverRegistrationSessionAndSetsTheReportUser)
{
    storage_->setCurrentCredential(0, QStringLiteral("Alice"));
    storage_->setRegisterSessionWithCodeTimes("session", now_.addDays(1), now_, now_);
    goOnline(true);
    EXPECT_EQ(storage_->registerSessionClears, QList<bool>({true}));
    EXPECT_EQ(errorsReports_->userInfo.login, QStringLiteral("Alice"));
    EXPECT_EQ(errorsReports_->userInfo.devId, qint64(0x1122334455667788));
    EXPECT_EQ(errorsReports_->userInfo.devName, QStringLiteral("Desk"));
    EXPECT_EQ(errorsReports_->userInfo.platform, QSysInfo::prettyProductName());
    EXPECT_EQ(errorsReports_->userInfo.architecture, QSysInfo::buildCpuArchitecture());
}

class AccountsModelSessionTest : public AccountsModelFixture
{
};

TEST_F(AccountsModelSessionTest, ClientSettingsAreStoredOnlyWhenChangedInTheStreamForm)
{
    initializeModel();
    const QMap<QString, QString> settings{{QStringLiteral("b"), QString()}, {QStringLiteral("a"), QStringLiteral("x")}};
    model_->onClientSettingsResult(settings, 1, 0xFEDCBA9876543210ull, false);
    EXPECT_TRUE(settings_->writes.isEmpty());
    model_->onClientSettingsResult(settings, 1, 0xFEDCBA9876543210ull, true);
    EXPECT_EQ(settings_->writes, QStringList({"ClientSettings/ClientSettingsHash", "ClientSettings/ClientSettingsValue"}));
    EXPECT_EQ(settings_->values.value({"ClientSettings", "ClientSettingsHash"}).toULongLong(), 0xFEDCBA9876543210ull);

    QByteArray expected;
    QDataStream stream(&expected, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_6);
    stream << settings;
    const QByteArray stored = settings_->values.value({"ClientSettings", "ClientSettingsValue"}).toByteArray();
    EXPECT_EQ(stored.toHex(), expected.toHex());
    // Two entries, "b" (a null text) before "a".
    EXPECT_EQ(stored.toHex(), QByteArray("00000002" "00000002" "0062" "ffffffff" "00000002" "0061" "00000002" "0078"));

    // The next start hands them to the connection.
    model_->deInitialize();
    connection_->clearCalls();
    ASSERT_TRUE(model_->initialize());
    flush();
    EXPECT_EQ(connection_->cachedClientSettings(), settings);
    EXPECT_EQ(connection_->clientSettingsHash(), 0xFEDCBA9876543210ull);
}

TEST_F(AccountsModelSessionTest, DamagedStoredValuesDecodeAsEmpty)
{
    const QList<ChatFirstMessagesInfo> horizons{{1, 2, QStringLiteral("three")}, {4, 5, QString()}};
    const QByteArray good = AccountsModel::encodeHorizons(horizons);
    EXPECT_EQ(AccountsModel::decodeHorizons(good), horizons);
    EXPECT_TRUE(AccountsModel::decodeHorizons(good.left(good.size() - 1)).isEmpty());
    EXPECT_TRUE(AccountsModel::decodeHorizons(QByteArray::fromHex("ffffffff00")).isEmpty());
    const QByteArray settings = AccountsModel::encodeClientSettings({{QStringLiteral("k"), QStringLiteral("v")}});
    EXPECT_TRUE(AccountsModel::decodeClientSettings(settings.left(settings.size() - 2)).isEmpty());
    EXPECT_TRUE(AccountsModel::decodeClientSettings(QByteArray::fromHex("7fffffff0000")).isEmpty());

    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = good;
        bytes[int(random() % quint32(bytes.size()))] = char(random());
        bytes = bytes.left(int(random() % quint32(bytes.size() + 1)));
        const QList<ChatFirstMessagesInfo> decoded = AccountsModel::decodeHorizons(bytes);
        EXPECT_LE(decoded.size(), 2);
        AccountsModel::decodeClientSettings(bytes);
    }

    settings_->values.insert({"CachedHorizons", "CachedHorizons"}, good.left(9));
    initializeModel();
    auto state = std::make_shared<CoreApi::State>(quint32(CoreApi::State::Online), 0u);
    model_->onStateChanged(state);
    flush();
    EXPECT_TRUE(connection_->lastCall("sendMoveChatDeviceHorizons").name.isEmpty());
}

TEST_F(AccountsModelSessionTest, OnlyTicketsThatHaveNotExpiredAreRestored)
{
    CoreApi::frontendSessionTicket().set(QByteArray(), QDateTime());
    CoreApi::messageServiceSessionTicket().set(QByteArray(), QDateTime());
    storage_->setTlsSessionTicketFrontend("front-ticket", now_.addSecs(-1));
    storage_->setTlsSessionTicketSmapi("smapi-ticket", now_.addSecs(3600));
    initializeModel();
    EXPECT_TRUE(CoreApi::frontendSessionTicket().ticket().isEmpty());
    EXPECT_EQ(CoreApi::messageServiceSessionTicket().ticket(), QByteArray("smapi-ticket"));

    model_->deInitialize();
    storage_->setTlsSessionTicketFrontend("front-ticket", now_.addSecs(60));
    ASSERT_TRUE(model_->initialize());
    EXPECT_EQ(CoreApi::frontendSessionTicket().ticket(), QByteArray("front-ticket"));
    EXPECT_EQ(CoreApi::frontendSessionTicket().expiry(), now_.addSecs(60));

    // A new front ticket is read on the connection's thread and kept once
    // it is handed back: the model never waits for that thread.
    QSslConfiguration configuration;
    configuration.setSessionTicket("new-ticket");
    connection_->setSslConfiguration(configuration);
    model_->onFrontendNewSessionTicketReceived();
    EXPECT_TRUE(QTest::qWaitFor([this] { return storage_->getTlsSessionTicketFrontend() == "new-ticket"; }));
    EXPECT_EQ(CoreApi::frontendSessionTicket().ticket(), QByteArray("new-ticket"));
    EXPECT_EQ(storage_->getTlsSessionTicketFrontendValidTill(),
              now_.addSecs(configuration.sessionTicketLifeTimeHint()));

    model_->storeSMApiSessionTicket("smapi-2", now_.addSecs(99));
    EXPECT_EQ(storage_->getTlsSessionTicketSmapi(), QByteArray("smapi-2"));
    EXPECT_EQ(CoreApi::messageServiceSessionTicket().expiry(), now_.addSecs(99));
    CoreApi::frontendSessionTicket().set(QByteArray(), QDateTime());
    CoreApi::messageServiceSessionTicket().set(QByteArray(), QDateTime());
}

// Signed out, the account's tickets go with its session: the next account
// signing in on this computer resumes no TLS session of the one before.
TEST_F(AccountsModelSessionTest, TheTicketsOfASessionEndWithIt)
{
    storage_->setTlsSessionTicketFrontend("front-ticket", now_.addSecs(600));
    storage_->setTlsSessionTicketSmapi("smapi-ticket", now_.addSecs(600));
    initializeModel();
    ASSERT_EQ(CoreApi::frontendSessionTicket().ticket(), QByteArray("front-ticket"));
    ASSERT_EQ(CoreApi::messageServiceSessionTicket().ticket(), QByteArray("smapi-ticket"));

    model_->deInitialize();
    storage_->setTlsSessionTicketFrontend(QByteArray(), QDateTime());
    storage_->setTlsSessionTicketSmapi(QByteArray(), QDateTime());
    ASSERT_TRUE(model_->initialize());
    EXPECT_TRUE(CoreApi::frontendSessionTicket().ticket().isEmpty());
    EXPECT_FALSE(CoreApi::frontendSessionTicket().expiry().isValid());
    EXPECT_TRUE(CoreApi::messageServiceSessionTicket().ticket().isEmpty());
    EXPECT_FALSE(CoreApi::messageServiceSessionTicket().expiry().isValid());
}

TEST_F(AccountsModelSessionTest, TheTesterMarkIsStoredForTheNextStart)
{
    initializeModel();
    emit connection_->callbackNowYouTester();
    EXPECT_EQ(storage_->getTestMark(), 4);
}

}  // namespace
