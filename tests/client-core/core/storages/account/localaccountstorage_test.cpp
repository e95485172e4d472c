/*
 * Drives the account storage against a database and checks each outcome twice: in the record or
 * getter value it hands back, and in the raw table rows. start() supplies the storage, whose clock
 * and random numbers the tests set themselves, so expiry and drawn reqIds are exact. Foreign keys
 * are enforced, so an account can be saved only for a contact that exists; most tests use contact
 * 5. Saving comes before adding keys, because key rows refer to the account. Tests of failing
 * writes also check that no transaction stays open.
 */
#include "accountstoragetestsupport.h"
#include "support/testcertificates.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <limits>

namespace {

// The expected hash column for the credential bob in lower case, 32 bytes as hex. SQLite's hex()
// returns upper case, so the comparison converts this text first.
const char kBobHashHex[] = "81b637d8fcd2c6da6359e6963113a1170de795e4b725b84d1e0b4cfd9ec58ce9";

// The subject key identifier as OpenSSL reads it from the PEM text.
QByteArray accountTestKeyId(const QByteArray& pem)
{
    // The BIO reads straight from the array's memory without copying it, so pem must outlive the
    // parsing. The certificate has its own copy of the data, so the BIO can be freed before it is
    // returned.
    const TestCertificates::CertPtr parsed(
        [&pem]() {
            BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
            X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
            return certificate;
        }());
    // A get0 function returns a pointer into the certificate, not a new object: it must not be
    // freed, and the bytes are copied out while parsed is still alive. It is null if the
    // certificate has no such extension, which gives an empty array.
    const ASN1_OCTET_STRING* id = X509_get0_subject_key_id(parsed.get());
    return id ? QByteArray(reinterpret_cast<const char*>(id->data), id->length) : QByteArray();
}

QByteArray accountTestCertificate(const char* name)
{
    // A new key for every certificate. KeyGenerationsExpireTheOlderOnes relies on it when it
    // expects the login and encryption certificates to have different key identifiers.
    const TestCertificates::KeyPtr key = TestCertificates::makeEcKey();
    TestCertificates::CertificateFields fields;
    fields.commonName = name;
    const TestCertificates::CertPtr certificate = TestCertificates::makeCertificate(key.get(), fields);
    return TestCertificates::toPem(certificate.get());
}

// The unique hash is built with an explicit length of 2, so its size does not hang on a
// terminating zero. The cast turns 0xF000000000000001 into the negative number
// -1152921504606846975, the form a signed 64-bit column can hold.
DeviceIdentity accountTestDevice()
{
    // Above the signed range: read back unsigned.
    return DeviceIdentity{static_cast<qint64>(0xF000000000000001ULL), QStringLiteral("Desk"), QByteArray("\x01\x02", 2)};
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class LocalAccountStorageTest : public AccountDbTest
{
};

// With no row in Accounts, loading has to return zero ids and empty lists rather than fail.
TEST_F(LocalAccountStorageTest, NoAccountGivesTheEmptyRecord)
{
    auto storage = start();
    // start() has already run the migrations, so the version recorded for this storage has to be
    // the latest, 3. A new migration means a new number here.
    EXPECT_EQ(rows(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key='LocalAccountStorage'")),
              QStringList{QStringLiteral("3")});
    // Compares names and order, so a column added in another place fails too.
    EXPECT_EQ(columns(QStringLiteral("AccountKeys")),
              (QStringList{"id", "accountId", "reqId", "loginPrivKey", "encPrivKey", "state", "loginCert", "encCert"}));

    // A failed debug check is reported on stderr, so the output is captured to prove that loading
    // without an account is treated as a normal case.
    testing::internal::CaptureStderr();
    const _Account account = storage->loadAccount();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("DCHECK"), std::string::npos) << err;
    EXPECT_EQ(account.id, 0);
    EXPECT_EQ(account.contactId, 0);
    EXPECT_EQ(account.deviceHash, 0u);
    // 3 is the type of a record without a credential; the saves in these tests use 0, 1 and 2.
    EXPECT_EQ(account.credentialType, 3u);
    EXPECT_TRUE(account.credential.isEmpty());
    EXPECT_TRUE(account.loginKeyPairs.isEmpty());
    EXPECT_TRUE(account.encKeyPairs.isEmpty());
}

TEST_F(LocalAccountStorageTest, RowWithoutCredentialsAndASecondRow)
{
    auto storage = start();
    // The second account row will refer to contact 6, and foreign keys are on, so the contact has
    // to be there first.
    sql(QStringLiteral("INSERT INTO Contacts(id) VALUES(6)"));
    // Written by SQL because saveAccount would add a credential row as well. Loading must cope
    // with an account that has none, and then reports type 3 with an empty text.
    sql(QStringLiteral("INSERT INTO Accounts(id, contactId, deviceHash, deviceName) VALUES(1, 5, 77, 'first')"));
    _Account account = storage->loadAccount();
    EXPECT_EQ(account.id, 1);
    EXPECT_EQ(account.deviceName, QStringLiteral("first"));
    EXPECT_EQ(account.credentialType, 3u);
    EXPECT_TRUE(account.credential.isEmpty());

    // Two accounts break the rule of a single row. Loading reports this on stderr but still
    // returns a usable record, the one with id 1, and mixes in nothing from the second.
    sql(QStringLiteral("INSERT INTO Accounts(id, contactId, deviceHash, deviceName) VALUES(2, 6, 78, 'second')"));
    testing::internal::CaptureStderr();
    account = storage->loadAccount();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Must exist only one"), std::string::npos) << err;
    EXPECT_EQ(account.id, 1);
    EXPECT_EQ(account.deviceHash, 77u);
    EXPECT_EQ(account.deviceName, QStringLiteral("first"));
}

TEST_F(LocalAccountStorageTest, SaveStoresTheLowerCasedCredentialAndReplaces)
{
    auto storage = start();
    _Account account = storage->saveAccount(5, QStringLiteral("Bob"), accountTestDevice(), 1);
    // Bob is lower-cased before it is hashed and stored, so both the hash and the original column
    // belong to bob.
    EXPECT_EQ(rows(QStringLiteral("SELECT hex(hash), accountId, original, type FROM AccountCredentials")),
              QStringList{QString::fromLatin1(kBobHashHex).toUpper() + QStringLiteral("|1|bob|1")});
    // The unique hash is stored as the two raw bytes 01 02. No server address was given, and the
    // column holds NULL, not an empty text.
    EXPECT_EQ(rows(QStringLiteral("SELECT id, contactId, deviceName, hex(deviceUniqueHash), serverAddress FROM Accounts")),
              QStringList{QStringLiteral("1|5|Desk|0102|NULL")});
    EXPECT_EQ(account.id, 1);
    EXPECT_EQ(account.contactId, 5);
    // Survives the trip through the signed column: the negative number comes back as the same 64
    // bits, read unsigned.
    EXPECT_EQ(account.deviceHash, 0xF000000000000001ULL);
    EXPECT_EQ(account.deviceName, QStringLiteral("Desk"));
    EXPECT_EQ(account.deviceUniqueHash, QByteArray("\x01\x02", 2));
    EXPECT_EQ(account.credential, QStringLiteral("bob"));
    EXPECT_EQ(account.credentialType, 1u);

    // Saving again replaces row 1; its key generations go with the old row.
    ASSERT_TRUE(storage->updateAccountKeysAndCertificates("l", "e", "", "", 7));
    // BOB lower-cases to the credential already stored, so the same hash is written again. The
    // counts of 1 below show that the old account and credential rows were replaced, not joined by
    // new ones.
    account = storage->saveAccount(5, QStringLiteral("BOB"), accountTestDevice(), 2);
    EXPECT_EQ(account.id, 1);
    EXPECT_EQ(account.credentialType, 2u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Accounts")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM AccountCredentials")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM AccountKeys")).toInt(), 0);
    EXPECT_TRUE(account.loginKeyPairs.isEmpty());
}

// Contact 99 does not exist, so the foreign key refuses the account row. The caller learns of it
// through the empty record, id 0 and type 3.
TEST_F(LocalAccountStorageTest, SaveWithoutTheContactWritesNothing)
{
    auto storage = start();
    const _Account account = storage->saveAccount(99, QStringLiteral("bob"), accountTestDevice(), 0);
    EXPECT_EQ(account.id, 0);
    EXPECT_EQ(account.credentialType, 3u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Accounts")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM AccountCredentials")).toInt(), 0);
    // A transaction left open after the failure would swallow the writes that follow it.
    EXPECT_FALSE(inTransaction());
}

TEST_F(LocalAccountStorageTest, KeyGenerationsExpireTheOlderOnes)
{
    auto storage = start();
    storage->saveAccount(5, QStringLiteral("bob"), accountTestDevice(), 0);
    const QByteArray loginCert = accountTestCertificate("login");
    const QByteArray encCert = accountTestCertificate("enc");

    ASSERT_TRUE(storage->updateAccountKeysAndCertificates("lk7", "ek7", loginCert, encCert, 7));
    // Moves the row off its initial state 0, so that the change to 2 by the next update shows that
    // a generation in state 1 is expired too.
    ASSERT_TRUE(storage->setAccountKeysState(7, 1));
    // -1 draws: the lowest value has no negation and is drawn again.
    storage->randomValues = {std::numeric_limits<qint64>::min(), 5};
    ASSERT_TRUE(storage->updateAccountKeysAndCertificates("lkA", "ekA", "", "", -1));
    // A drawn number is made negative, whatever its sign: 5 became -5 above, and -9 stays -9.
    // Generated reqIds thus keep clear of positive ones such as 7.
    storage->randomValues = {-9};
    ASSERT_TRUE(storage->updateAccountKeysAndCertificates("lkB", "ekB", "", "", -1));
    // Each new generation starts in state 0 and pushes those before it to 2.
    EXPECT_EQ(rows(QStringLiteral("SELECT reqId, state, accountId FROM AccountKeys ORDER BY id")),
              (QStringList{"7|2|1", "-5|2|1", "-9|0|1"}));

    // A repeated reqId fails as a whole: the bulk expiry is undone.
    ASSERT_TRUE(storage->setAccountKeysState(-5, 1));
    // reqId 7 is taken. The row -5 was set back to 1 just before, so an expiry that was not rolled
    // back would show as 2 in the rows below.
    EXPECT_FALSE(storage->updateAccountKeysAndCertificates("x", "y", "", "", 7));
    EXPECT_FALSE(inTransaction());
    EXPECT_EQ(rows(QStringLiteral("SELECT reqId, state FROM AccountKeys ORDER BY id")),
              (QStringList{"7|2", "-5|1", "-9|0"}));

    const _Account account = storage->loadAccount();
    ASSERT_EQ(account.loginKeyPairs.size(), 3);
    ASSERT_EQ(account.encKeyPairs.size(), 3);
    // The pairs come in the order of their states 0, 1, 2. It is neither newest first nor lowest
    // reqId first, as the imported pair shows: -12 is the newer row there and still comes after 3.
    const qint64 order[] = {-9, -5, 7};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(account.loginKeyPairs[i].reqId, order[i]);
        EXPECT_EQ(account.encKeyPairs[i].reqId, order[i]);
    }
    // Index 2 is the generation with reqId 7, the one stored with certificates.
    const _KeyPair& login = account.loginKeyPairs[2];
    const _KeyPair& enc = account.encKeyPairs[2];
    EXPECT_EQ(login.state, CoreApi::CertificateState::Expired);
    EXPECT_EQ(login.privateKey, QByteArray("lk7"));
    EXPECT_EQ(login.certificate, loginCert);
    EXPECT_EQ(enc.privateKey, QByteArray("ek7"));
    EXPECT_EQ(enc.certificate, encCert);
    EXPECT_EQ(login.subjectKeyId, accountTestKeyId(loginCert));
    EXPECT_EQ(enc.subjectKeyId, accountTestKeyId(encCert));
    // 20 bytes is the size of a SHA-1 digest, the customary form of this identifier.
    EXPECT_EQ(login.subjectKeyId.size(), 20);
    EXPECT_NE(login.subjectKeyId, enc.subjectKeyId);
    // The identifier is taken from the certificate, so a pair stored without one has none.
    EXPECT_TRUE(account.loginKeyPairs[0].subjectKeyId.isEmpty());

    storage->deleteAccountKeys();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM AccountKeys")).toInt(), 0);
}

// A deferred foreign key that only the commit checks: new keys that could
// not be committed are no stored keys, and the older ones keep their state.
TEST_F(LocalAccountStorageTest, AFailedCommitStoresNeitherKeysNorTheAccount)
{
    auto storage = start();
    storage->saveAccount(5, QStringLiteral("bob"), accountTestDevice(), 0);
    ASSERT_TRUE(storage->updateAccountKeysAndCertificates("lk7", "ek7", "", "", 7));
    // Account -1 does not exist, but a deferred key lets the insert pass and makes the COMMIT
    // fail. The triggers are added after the first save and the first keys, which therefore still
    // succeed.
    sql(QStringLiteral("CREATE TABLE Dangling(accountId INTEGER REFERENCES Accounts(id) DEFERRABLE INITIALLY DEFERRED)"));
    sql(QStringLiteral("CREATE TRIGGER danglingKeys AFTER INSERT ON AccountKeys BEGIN INSERT INTO Dangling VALUES(-1); "
                       "END"));
    sql(QStringLiteral("CREATE TRIGGER danglingCredential AFTER INSERT ON AccountCredentials BEGIN INSERT INTO "
                       "Dangling VALUES(-1); END"));

    EXPECT_FALSE(storage->updateAccountKeysAndCertificates("lk8", "ek8", "", "", 8));
    // SQLite leaves the transaction open when a deferred key makes COMMIT fail, so the storage has
    // to roll back by itself.
    EXPECT_FALSE(inTransaction());
    // The state is still 0: the expiry of the older generation was undone together with the
    // insert.
    EXPECT_EQ(rows(QStringLiteral("SELECT reqId, state FROM AccountKeys ORDER BY id")), QStringList{"7|0"});

    const _Account account = storage->saveAccount(6, QStringLiteral("ann"), accountTestDevice(), 0);
    EXPECT_EQ(account.id, 0);
    EXPECT_FALSE(inTransaction());
    // Saving removes the old account before it writes the new one, so the rollback has to bring
    // back both the account row and its credential.
    EXPECT_EQ(rows(QStringLiteral("SELECT contactId FROM Accounts")), QStringList{"5"});
    EXPECT_EQ(rows(QStringLiteral("SELECT original FROM AccountCredentials")), QStringList{"bob"});
}

TEST_F(LocalAccountStorageTest, ImportedPairIsExpiredWithoutEncryptionHalf)
{
    auto storage = start();
    storage->saveAccount(5, QStringLiteral("bob"), accountTestDevice(), 0);
    ASSERT_TRUE(storage->updateAccountKeysAndCertificates("lk", "ek", "", "", 3));
    const QByteArray cert = accountTestCertificate("imported");
    // 12 is drawn and stored as -12, like the reqIds of generated keys.
    storage->randomValues = {12};
    ASSERT_TRUE(storage->insertImportedAccountKeyAndCertificate("ik", cert));
    // Importing leaves the existing generation in state 0, while the imported one goes in as
    // expired, 2. 656b is ek in hex.
    EXPECT_EQ(rows(QStringLiteral("SELECT reqId, state, encPrivKey, encCert FROM AccountKeys ORDER BY id")),
              (QStringList{"3|0|656b|NULL", "-12|2|NULL|NULL"}));

    const _Account account = storage->loadAccount();
    // The missing encryption half still gets an entry with empty fields, so that one index means
    // the same generation in both lists.
    ASSERT_EQ(account.encKeyPairs.size(), 2);
    EXPECT_EQ(account.loginKeyPairs[1].reqId, -12);
    EXPECT_EQ(account.loginKeyPairs[1].subjectKeyId, accountTestKeyId(cert));
    const _KeyPair& enc = account.encKeyPairs[1];
    EXPECT_EQ(enc.reqId, -12);
    EXPECT_EQ(enc.state, CoreApi::CertificateState::Expired);
    EXPECT_TRUE(enc.privateKey.isEmpty());
    EXPECT_TRUE(enc.certificate.isEmpty());
    EXPECT_TRUE(enc.subjectKeyId.isEmpty());
}

TEST_F(LocalAccountStorageTest, SessionValuesLiveInTheSessionSection)
{
    auto storage = start();
    // First the defaults: with nothing stored, numbers read as 0, flags as false, texts as empty
    // and dates as invalid.
    EXPECT_FALSE(storage->getRegRepeatAuthorization());
    EXPECT_FALSE(storage->getAccountNamePublished());
    EXPECT_EQ(storage->getCurrentCredential(), 0);
    EXPECT_EQ(storage->getSalt(), 0);
    EXPECT_EQ(storage->getTestMark(), 0);
    EXPECT_TRUE(storage->getCurrentCredentialOrigin().isEmpty());
    EXPECT_TRUE(storage->getRegSessionTmpPassword().isEmpty());
    EXPECT_TRUE(storage->getRegSessionId().isEmpty());
    EXPECT_TRUE(storage->getTlsSessionTicketFrontend().isEmpty());
    EXPECT_TRUE(storage->getTlsSessionTicketSmapi().isEmpty());
    EXPECT_FALSE(storage->getRegSessionCodeValidTill().isValid());
    EXPECT_FALSE(storage->getRegSessionCodeChangePossibleFrom().isValid());
    EXPECT_FALSE(storage->getLastCheckLoginDate().isValid());
    EXPECT_FALSE(storage->getTlsSessionTicketFrontendValidTill().isValid());
    EXPECT_FALSE(storage->getTlsSessionTicketSmapiValidTill().isValid());

    // The 456 milliseconds would be lost if dates were stored in whole seconds.
    const QDateTime till = QDateTime::fromMSecsSinceEpoch(1800000000456);
    storage->setTestMark(300);
    storage->setSalt(-1234567890123LL);
    storage->setCurrentCredential(2, QStringLiteral("bob@example.org"));
    storage->setRegRepeatAuthorization(true);
    storage->setAccountNamePublished();
    storage->setRegSessionTmpPassword(QStringLiteral("tmp"));
    storage->setLastCheckLoginDate();
    storage->setTlsSessionTicketFrontend("front", till);
    storage->setTlsSessionTicketSmapi("smapi", till.addSecs(1));
    // The dates are the end of the session, the end of the code's validity and the earliest time
    // for a new code, in that order. Three different offsets reveal any mix-up.
    storage->setRegisterSessionWithCodeTimes("sid", till, till.addSecs(2), till.addSecs(3));

    // The mark keeps only its low 8 bits: 300 - 256 = 44.
    EXPECT_EQ(storage->getTestMark(), 44);
    EXPECT_EQ(storage->getSalt(), -1234567890123LL);
    EXPECT_EQ(storage->getCurrentCredential(), 2);
    EXPECT_EQ(storage->getCurrentCredentialOrigin(), QStringLiteral("bob@example.org"));
    EXPECT_TRUE(storage->getRegRepeatAuthorization());
    EXPECT_TRUE(storage->getAccountNamePublished());
    EXPECT_EQ(storage->getRegSessionTmpPassword(), QStringLiteral("tmp"));
    // The setter takes no date; it stores the storage's own clock, which the test holds still.
    EXPECT_EQ(storage->getLastCheckLoginDate(), storage->now);
    EXPECT_EQ(storage->getTlsSessionTicketFrontend(), QByteArray("front"));
    EXPECT_EQ(storage->getTlsSessionTicketFrontendValidTill(), till);
    EXPECT_EQ(storage->getTlsSessionTicketSmapi(), QByteArray("smapi"));
    EXPECT_EQ(storage->getTlsSessionTicketSmapiValidTill(), till.addSecs(1));
    EXPECT_EQ(storage->getRegSessionId(), QByteArray("sid"));
    EXPECT_EQ(storage->getRegSessionCodeValidTill(), till.addSecs(2));
    EXPECT_EQ(storage->getRegSessionCodeChangePossibleFrom(), till.addSecs(3));
    storage->setRegSessionCodeChangePossibleFrom(till.addSecs(4));
    EXPECT_EQ(storage->getRegSessionCodeChangePossibleFrom(), till.addSecs(4));
    EXPECT_EQ(storage->loadAccount().testMark, 0) << "no account, empty record";

    // Checks the stored key names letter by letter, because a renamed key would no longer find
    // values already saved. The underscore sorts after the capital letters, so
    // __AccountNamePublished comes last.
    EXPECT_EQ(rows(QStringLiteral("SELECT key FROM Settings WHERE section='Session:UNIQUESESSION' AND isTemp=0 "
                                  "ORDER BY key")),
              (QStringList{"CurrentCredential", "CurrentCredentialOrigin", "LastCheckLoginDateKey",
                           "RegRepeatAutorizKey", "RegSessionCodeChangePossibleFrom", "RegSessionCodeValidTill",
                           "RegSessionEndDate", "RegSessionIDKey", "RegSessionTmpPasswd", "Salt", "TestMark",
                           "TlsSessionTicketFrontend", "TlsSessionTicketFrontendValidTill", "TlsSessionTicketSmapi",
                           "TlsSessionTicketSmapiValidTill", "__AccountNamePublished"}));

    // The same key in another section: clearing has to go by section, not by key name.
    settings_->setValue(QStringLiteral("Other"), QStringLiteral("Salt"), 1);
    storage->clearSessionValues();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Settings WHERE section='Session:UNIQUESESSION'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Settings WHERE section='Other'")).toInt(), 1);
    EXPECT_EQ(storage->getTestMark(), 0);
    EXPECT_EQ(storage->getSalt(), 0);
    EXPECT_TRUE(storage->getTlsSessionTicketSmapi().isEmpty());
}

TEST_F(LocalAccountStorageTest, TestMarkOfAStoredAccount)
{
    auto storage = start();
    storage->setTestMark(300);
    // The mark was set before the account existed, and the saved record still carries it: 300
    // comes back as 44.
    EXPECT_EQ(storage->saveAccount(5, QStringLiteral("bob"), accountTestDevice(), 0).testMark, 44);
}

TEST_F(LocalAccountStorageTest, RegisterSessionEndsAfterItsEndDate)
{
    auto storage = start();
    // None stored: false, and the password stays.
    storage->setRegSessionTmpPassword(QStringLiteral("tmp"));
    // Without an end date there is no session to end, so the check does not clean up either.
    EXPECT_FALSE(storage->isRegisterSessionValid());
    EXPECT_EQ(storage->getRegSessionTmpPassword(), QStringLiteral("tmp"));

    const QDateTime end = storage->now;
    storage->setRegisterSessionWithCodeTimes("sid", end, end.addSecs(60), end.addSecs(30));
    EXPECT_TRUE(storage->isRegisterSessionValid()) << "the end date itself still counts";
    EXPECT_EQ(storage->getRegSessionId(), QByteArray("sid"));

    // One millisecond past the end. The check does more than answer: it clears the session id, the
    // end date and the temporary password.
    storage->now = end.addMSecs(1);
    EXPECT_FALSE(storage->isRegisterSessionValid());
    EXPECT_TRUE(storage->getRegSessionId().isEmpty());
    EXPECT_TRUE(storage->getRegSessionTmpPassword().isEmpty());
    // The rows stay and their values become NULL, unlike clearSessionValues, which removes the
    // rows.
    EXPECT_EQ(rows(QStringLiteral("SELECT key, value FROM Settings WHERE key IN ('RegSessionIDKey', "
                                  "'RegSessionEndDate', 'RegSessionTmpPasswd') ORDER BY key")),
              (QStringList{"RegSessionEndDate|NULL", "RegSessionIDKey|NULL", "RegSessionTmpPasswd|NULL"}));
    // The code times are not part of this cleanup.
    EXPECT_EQ(storage->getRegSessionCodeValidTill(), end.addSecs(60));
    // The end date is gone now, so this goes the way of a session that was never stored.
    EXPECT_FALSE(storage->isRegisterSessionValid());

    // Clearing without the flag keeps the password.
    storage->setRegSessionTmpPassword(QStringLiteral("tmp2"));
    storage->setRegisterSessionWithCodeTimes("sid", end, end, end);
    storage->clearRegisterSession(false);
    EXPECT_TRUE(storage->getRegSessionId().isEmpty());
    EXPECT_EQ(storage->getRegSessionTmpPassword(), QStringLiteral("tmp2"));
}

}  // namespace
