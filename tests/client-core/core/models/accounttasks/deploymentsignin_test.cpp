// Two clients against the loopback deployment: each signs in with its password,
// has the deployment certify its own keys and signs in with them to the full
// session; then one finds the other by login and card, and they share a group
// chat through the front requests.

#include "core/models/accounttasks/renewcertificatestask.h"
#include "core/models/accounttasks/signinbycertificatetask.h"
#include "core/models/accounttasks/signinbypasswordandmakecertstask.h"
#include "peers/frontpeercontactbytes.h"
#include "peers/loopbackdeployment.h"
#include "support/deploymentclient.h"
#include "support/fakelocalaccountstorage.h"

#include <gtest/gtest.h>

#include <QSslCertificate>

#include <mutex>

namespace {

// One account as a test needs it: the credentials SetUp registers with the deployment, the client
// that carries the connection, and the storage where the sign-in tasks leave their keys. signIn
// reads the certified keys back from this storage, so the object handed to the tasks has to be the
// one inspected here.
struct DeploymentSignInUser
{
    QString login;
    QString password;
    // Ends up in hexadecimal in the login certificate's subject. QString::number writes no leading
    // zeros, so Bob's 0x0badc0ffee is expected there as "badc0ffee".
    qint64 deviceHash = 0;
    // Null until SetUp builds it; TearDown resets it before the client settings are forgotten.
    std::unique_ptr<DeploymentClient> client;
    // Shared with the tasks it is passed to. Stored keys pile up in keysUpdates, so its size tells
    // how often keys were saved: one after signIn, two after a renewal that follows it.
    std::shared_ptr<FakeLocalAccountStorage> storage = std::make_shared<FakeLocalAccountStorage>();
    // The key by which the deployment's accounts, sessions, contacts and chat members are looked
    // up in these tests. It is computed from the login at the moment of the call.
    QByteArray loginHash() const { return LoopbackAccountDirectory::loginHashOf(login); }
};

// Results of the front connections, recorded on their thread as emitted.
class DeploymentSignInRecorder
{
public:
    // Called on the emitting thread through direct connections, while the test thread polls the
    // list.
    void add(const QString& what)
    {
        // Without the lock an append could run while events() copies the list on the test thread.
        std::lock_guard<std::mutex> lock(mutex_);
        events_ << what;
    }
    // Hands out a copy, so callers can search or iterate it after the lock is released, while new
    // events keep arriving.
    QStringList events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Matches a whole entry, not a prefix: "vcard:0:" is met by an empty card and not by
    // "vcard:0:4142". An entry recorded before the call counts too, so an answer that arrives
    // early is not lost. Returns false once the timeout has passed.
    bool waitFor(const QString& what, int timeoutMs = 10000)
    {
        return deploymentWaitUntil([&] { return events().contains(what); }, timeoutMs);
    }
    // For entries whose end is not known beforehand, such as the id of a new group. Returns the
    // first match in order of arrival, or a null string, which callers detect with isEmpty().
    QString startingWith(const QString& prefix)
    {
        for (const QString& event : events()) {
            if (event.startsWith(prefix))
                return event;
        }
        return QString();
    }

private:
    std::mutex mutex_;
    QStringList events_;
};

// Lower-case digits without separators. The result contains no ':', ',' or '/', so hashes and
// cards can be embedded in recorded entries that use those characters between fields.
QString deploymentSignInHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Runs one deployment and two clients in the same process. A test signs users in with signIn,
// sends requests through onConnection and waits on the recorders, because the answers arrive on
// another thread.
class DeploymentSignInTest : public ::testing::Test
{
protected:
    // A failed ASSERT here is fatal, and GoogleTest then skips the test body, so the tests may
    // rely on both clients being present and initialised.
    void SetUp() override
    {
        ASSERT_TRUE(deployment_.start());
        // Comes after the start and before any client exists, so the clients are initialised with
        // the settings for this deployment.
        deploymentPointClientAt(deployment_);
        // This login has capitals while Bob's has none, so the sign-in, the hash lookups and the
        // certificate name are exercised with both forms.
        alice_.login = QStringLiteral("Alice@Example.org");
        alice_.password = QStringLiteral("alice's password");
        alice_.deviceHash = 0x1a2b3c4d5e6f7081;
        bob_.login = QStringLiteral("bob@example.org");
        bob_.password = QStringLiteral("bob's password");
        bob_.deviceHash = 0x0badc0ffee;
        for (DeploymentSignInUser* user : {&alice_, &bob_}) {
            deployment_.addAccount(user->login, user->password);
            user->client = std::make_unique<DeploymentClient>(pool_);
            ASSERT_TRUE(user->client->initialize());
        }
    }

    // The clients go first, while the pool, the recorders, the receiver and the deployment they
    // work with still exist; the settings are cleared once no client is left.
    void TearDown() override
    {
        alice_.client.reset();
        bob_.client.reset();
        deploymentForgetClientSettings();
    }

    // The password sign-in that certifies new keys, then the certificate
    // sign-in with them; ends in the full session.
    void signIn(DeploymentSignInUser& user)
    {
        // Both sign-ins use this one connection object, so handlers attached before signIn stay
        // connected across the reconnect. A failed ASSERT in this helper returns to the calling
        // test and does not end that test by itself.
        const auto connection = user.client->connection();
        SignInByPasswordAndMakeCertsTask passwordTask(connection, user.storage);
        QList<CoreApi::SignInResult> results;
        passwordTask.start(user.login, user.password, user.deviceHash, QStringLiteral("Desk"), QByteArray("unique"),
                           QStringLiteral("Linux desktop"), [] {}, [] {},
                           [&](CoreApi::SignInResult r, const std::function<void()>&&, const std::function<void()>&&) {
                               // Appended rather than assigned, so a result reported twice would
                               // make the list longer and fail the comparison below.
                               results << r;
                           });
        ASSERT_TRUE(deploymentWaitUntil([&] { return !results.isEmpty(); }, 30000));
        ASSERT_EQ(results, QList<CoreApi::SignInResult>({CoreApi::SignInResult::Ok}));
        // Expects exactly one stored key set, so signIn can succeed once per user and test; a
        // second call would find two.
        ASSERT_EQ(user.storage->keysUpdates.size(), 1);
        // The password session has to be down before the certificate task starts on the same
        // connection. It also leaves the account with a single online session at the end.
        ASSERT_TRUE(deploymentWaitUntil(
            [&] { return connection->connectionState() == FrontendConnectionInterface::NotConnected; }));

        const FakeLocalAccountStorage::KeysUpdate keys = user.storage->keysUpdates.first();
        // Gets no storage: the key and certificate are passed in directly, exactly as the password
        // task saved them.
        SignInByCertificateTask certificateTask(connection);
        QList<CoreApi::SignInResult> certificateResults;
        certificateTask.start(user.login, keys.loginPrivKey, keys.loginCert, user.deviceHash, QStringLiteral("Desk"),
                              QByteArray("unique"), QStringLiteral("Linux desktop"), [] {}, [] {},
                              [&](CoreApi::SignInResult r) { certificateResults << r; });
        ASSERT_TRUE(deploymentWaitUntil([&] { return !certificateResults.isEmpty(); }, 30000));
        ASSERT_EQ(certificateResults, QList<CoreApi::SignInResult>({CoreApi::SignInResult::Ok}));
        // The task's result and the connection's state are awaited separately. Callers send front
        // requests right after signIn, which needs the logged-in state and not just the Ok.
        ASSERT_TRUE(deploymentWaitUntil([&] { return connection->state() == FrontendConnectionInterface::LoggedIn; }));
    }

    // Turns front answers into text of the form kind, result in hexadecimal, then details, so a
    // test can wait for one exact string. An accepted group with id 12 becomes "group:0:12". Call
    // it once per user, after SetUp: a second call would connect the handlers again and record
    // answers twice.
    void record(DeploymentSignInUser& user, DeploymentSignInRecorder* recorder)
    {
        FrontendConnection* c = user.client->connection().get();
        // receiver_ lives on the test thread, so an automatic connection would queue the handlers
        // there, and they would run only when that thread processes events. A direct one records
        // at once, on the emitting thread.
        const auto direct = Qt::DirectConnection;
        // The handlers for answers drop their first argument, so an entry cannot be tied to a
        // particular request. The tests therefore send one request and wait for its answer before
        // the next. receiver_ is the context object, so the connection ends with it.
        QObject::connect(c, &FrontendConnectionInterface::callbackGetUserVCardResult, &receiver_,
                         [recorder](quint64, quint64 result, const QByteArray& vCard) {
                             recorder->add("vcard:" + QString::number(result, 16) + ":" + deploymentSignInHex(vCard));
                         },
                         direct);
        QObject::connect(c, &FrontendConnectionInterface::callbackSetUserVCardV2Result, &receiver_,
                         [recorder](quint64, quint64 result) { recorder->add("published:" + QString::number(result, 16)); },
                         direct);
        QObject::connect(c, &FrontendConnectionInterface::callbackAddToContactListResult, &receiver_,
                         [recorder](quint64, quint64 result) { recorder->add("added:" + QString::number(result, 16)); },
                         direct);
        QObject::connect(c, &FrontendConnectionInterface::callbackGetContactListResult, &receiver_,
                         [recorder](quint64, quint64 result, const QList<ContactListRecord>& contacts) {
                             QStringList hashes;
                             for (const ContactListRecord& contact : contacts)
                                 hashes << deploymentSignInHex(contact.loginHash);
                             // An empty list still leaves the second colon, giving "contacts:0:";
                             // several hashes are joined by commas in the order received.
                             recorder->add("contacts:" + QString::number(result, 16) + ":" + hashes.join(','));
                         },
                         direct);
        QObject::connect(c, &FrontendConnectionInterface::callbackNewGroupChatV4Result, &receiver_,
                         [recorder](quint64, quint64 result, qint64 groupId) {
                             // The result is hexadecimal but the id is decimal, which is why the
                             // group test can read the third field with a plain toLongLong().
                             recorder->add("group:" + QString::number(result, 16) + ":" + QString::number(groupId));
                         },
                         direct);
        QObject::connect(c, &FrontendConnectionInterface::callbackGetUserGroupChatsResult, &receiver_,
                         [recorder](quint64, quint64 result, const QList<quint64>& ids) {
                             QStringList texts;
                             for (quint64 id : ids)
                                 texts << QString::number(id);
                             recorder->add("groups:" + QString::number(result, 16) + ":" + texts.join(','));
                         },
                         direct);
        QObject::connect(c, &FrontendConnectionInterface::callbackGetGroupChatV4Result, &receiver_,
                         [recorder](quint64, quint64 result, qint64 groupId, const GetGroupChatResultParamsV4& params) {
                             QStringList members;
                             // A member is written as the first four hash bytes, the role and the
                             // description, such as "0a1b2c3d/1/bob". The short hash keeps the
                             // entry readable and is cut the same way in the expected text.
                             for (const GroupChatMemberInfo& member : params.members)
                                 members << deploymentSignInHex(member.loginHash.left(4)) + "/" + QString::number(member.role)
                                                + "/" + QString::fromUtf8(member.description);
                             recorder->add("groupInfo:" + QString::number(result, 16) + ":" + QString::number(groupId) + ":"
                                           + QString::fromUtf8(params.chatName) + ":" + members.join(','));
                         },
                         direct);
        // Refusals are recorded like successes, with their code in place of 0; the group test
        // relies on this to see Bob's attempt to add a member turned down.
        QObject::connect(c, &FrontendConnectionInterface::callbackAddNewGroupChatUserResult, &receiver_,
                         [recorder](quint64, quint64 result) { recorder->add("memberAdded:" + QString::number(result, 16)); },
                         direct);
        QObject::connect(c, &FrontendConnectionInterface::callbackUnsubscribeGroupChatResult, &receiver_,
                         [recorder](quint64, quint64 result) { recorder->add("left:" + QString::number(result, 16)); },
                         direct);
        QObject::connect(c, &FrontendConnectionInterface::callbackCloseGroupChatResult, &receiver_,
                         [recorder](quint64, quint64 result) { recorder->add("closed:" + QString::number(result, 16)); },
                         direct);
        QObject::connect(c, &FrontendConnectionInterface::callbackUpdateChatLastReadPtrResult, &receiver_,
                         [recorder](quint64, quint64 result) { recorder->add("readSet:" + QString::number(result, 16)); },
                         direct);
        // Arrives unasked at the other member, so it has no result field, unlike the "readSet"
        // answer that goes to the one who moved the pointer.
        QObject::connect(c, &FrontendConnectionInterface::callbackChatReadPtrNotification, &receiver_,
                         [recorder](const ReadPointerData& data) {
                             recorder->add("readPtr:" + QString::number(data.chatIdOnServer) + ":"
                                           + deploymentSignInHex(data.readerLoginHash.left(4)) + ":"
                                           + QString::number(data.lastReadMessageId));
                         },
                         direct);
    }

    // Members are destroyed in reverse order, so the deployment, declared first, is the last to
    // go, after the pool and both users.
    LoopbackDeployment deployment_;
    // Both clients are built on this pool, so it has to be declared before the users that hold
    // them.
    CoreThreadPool pool_;
    // Outlive the clients, whose connections report into them.
    DeploymentSignInRecorder aliceEvents_;
    DeploymentSignInRecorder bobEvents_;
    // Declared after the recorders and so destroyed before them, which cuts the direct connections
    // while the recorders they write to still exist.
    QObject receiver_;
    DeploymentSignInUser alice_;
    DeploymentSignInUser bob_;
};

TEST_F(DeploymentSignInTest, BothUsersGetCertificatesIssuedFromTheirOwnRequestsAndReachTheFullSession)
{
    // The order matters: the checks below take index 0 of the issuer's lists as Alice's and index
    // 1 as Bob's.
    signIn(alice_);
    signIn(bob_);

    // These counts are fatal checks because the loop indexes both lists.
    ASSERT_EQ(deployment_.issuer()->requests().size(), 2);
    ASSERT_EQ(deployment_.issuer()->issued().size(), 2);
    const QList<DeploymentSignInUser*> users = {&alice_, &bob_};
    for (int i = 0; i < 2; ++i) {
        const DeploymentSignInUser& user = *users[i];
        EXPECT_TRUE(deployment_.issuer()->requests()[i].problems.isEmpty())
            << deployment_.issuer()->requests()[i].problems.join("; ").toStdString();
        const FrontCertificateIssuer::Issued& issued = deployment_.issuer()->issued()[i];
        const FakeLocalAccountStorage::KeysUpdate& keys = user.storage->keysUpdates.first();
        EXPECT_EQ(keys.loginCert, issued.loginCertificatePem);
        EXPECT_EQ(keys.encCert, issued.encryptionCertificatePem);
        const QSslCertificate certificate(keys.loginCert, QSsl::Pem);
        // The serial comes as hexadecimal bytes with colons between them. With the colons removed
        // it parses as one number: "01:a2" becomes "01a2", which is 418.
        EXPECT_EQ(certificate.serialNumber().replace(':', "").toULongLong(nullptr, 16), issued.loginSerial);
        // The device hash stays the subject's serialNumber; the commonName
        // names the account.
        EXPECT_EQ(certificate.subjectInfo(QSslCertificate::SerialNumber),
                  QStringList(QString::number(user.deviceHash, 16)));
        EXPECT_EQ(certificate.subjectInfo(QSslCertificate::CommonName), QStringList(deploymentSignInHex(user.loginHash())));
        EXPECT_EQ(certificate.issuerInfo(QSslCertificate::CommonName),
                  QSslCertificate(deployment_.caPem(), QSsl::Pem).subjectInfo(QSslCertificate::CommonName));
        // Exactly one serial is on record, the one issued after the password login; signing in
        // with the certificate adds none. The account is dereferenced without a check, as SetUp
        // has registered it.
        EXPECT_EQ(deployment_.accounts().find(user.loginHash())->loginSerials, QList<quint64>({issued.loginSerial}));
        // One session, not two, since signIn waits for the password session to close before the
        // certificate login.
        EXPECT_EQ(deployment_.onlineSessions(user.loginHash()).size(), 1);
    }
    // Four logins: two by password, two by certificate with valid signatures.
    const QList<FrontLoginResponder::Login>& logins = deployment_.logins()->logins();
    // Guards the indexing below. The order is Alice by password, Alice by certificate, then the
    // same two for Bob, so even positions are password logins and odd ones certificate logins.
    ASSERT_EQ(logins.size(), 4);
    for (int i : {0, 2})
        EXPECT_EQ(logins[i].command, 0x0865);
    for (int i : {1, 3}) {
        EXPECT_EQ(logins[i].command, 0x084A);
        EXPECT_TRUE(logins[i].signature.signatureValid);
    }
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// Renewal runs in the full session: the deployment certifies the new keys
// there as it does after a password login.
TEST_F(DeploymentSignInTest, KeysRenewedInTheFullSessionGetNewCertificatesOfTheAccount)
{
    // Leaves one issued certificate and one stored key set behind, so a count of two below means
    // the renewal added exactly one of each.
    signIn(alice_);
    const auto connection = alice_.client->connection();
    RenewCertificatesTask renewal(connection, alice_.storage);
    QList<CoreApi::RenewKeyPairsResult> results;
    renewal.start(alice_.login, alice_.deviceHash, QStringLiteral("Desk"), QByteArray("unique"),
                  QStringLiteral("Linux desktop"), [&](CoreApi::RenewKeyPairsResult r) { results << r; });
    ASSERT_TRUE(deploymentWaitUntil([&] { return !results.isEmpty(); }, 30000));
    ASSERT_EQ(results, QList<CoreApi::RenewKeyPairsResult>({CoreApi::RenewKeyPairsResult::Ok}));
    ASSERT_EQ(deployment_.issuer()->issued().size(), 2);
    // The renewal came second, so the last entry is its certificate; the first still belongs to
    // signIn.
    const FrontCertificateIssuer::Issued renewed = deployment_.issuer()->issued().last();
    EXPECT_TRUE(deployment_.issuer()->requests().last().problems.isEmpty())
        << deployment_.issuer()->requests().last().problems.join("; ").toStdString();
    ASSERT_EQ(alice_.storage->keysUpdates.size(), 2);
    const FakeLocalAccountStorage::KeysUpdate keys = alice_.storage->keysUpdates.last();
    EXPECT_EQ(keys.loginCert, renewed.loginCertificatePem);
    EXPECT_EQ(QSslCertificate(keys.loginCert, QSsl::Pem).subjectInfo(QSslCertificate::CommonName),
              QStringList(deploymentSignInHex(alice_.loginHash())));
    // The new serial is expected at the end of the account's list, behind the one from signIn.
    EXPECT_EQ(deployment_.accounts().find(alice_.loginHash())->loginSerials.last(), renewed.loginSerial);

    // Issued by the deployment's authority, for the new login key.
    EXPECT_EQ(QSslCertificate(keys.loginCert, QSsl::Pem).issuerInfo(QSslCertificate::CommonName),
              QSslCertificate(deployment_.caPem(), QSsl::Pem).subjectInfo(QSslCertificate::CommonName));
    // Rules out that the renewal stored the first certificate again.
    EXPECT_NE(keys.loginCert, alice_.storage->keysUpdates.first().loginCert);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(DeploymentSignInTest, AWrongPasswordAndAnUnknownLoginAreRefusedWithTheServersCodes)
{
    // Alice's client only lends its connection here; the logins tried are Carol's and one that was
    // never registered.
    deployment_.addAccount(QStringLiteral("carol@example.org"), QStringLiteral("right"));
    const auto connection = alice_.client->connection();
    DeploymentSignInRecorder* errors = &aliceEvents_;
    QObject::connect(connection.get(), &FrontendConnectionInterface::callbackLoginError, &receiver_,
                     [errors](quint64 result, const QByteArray&) { errors->add(QString::number(result, 16)); },
                     Qt::DirectConnection);
    const auto attempt = [&](const QString& login, const QString& password) {
        // A new task for each attempt, destroyed when the lambda returns, so the second attempt
        // starts without state from the first. The connection is shared by both.
        SignInByPasswordAndMakeCertsTask task(connection, alice_.storage);
        QList<CoreApi::SignInResult> results;
        task.start(login, password, 7, QStringLiteral("Desk"), QByteArray("unique"), QStringLiteral("Linux"), [] {},
                   [] {}, [&](CoreApi::SignInResult r, const std::function<void()>&&, const std::function<void()>&&) {
                       results << r;
                   });
        EXPECT_TRUE(deploymentWaitUntil([&] { return !results.isEmpty(); }, 30000));
        EXPECT_NE(results.value(0), CoreApi::SignInResult::Ok);
        // The next attempt reuses the connection, so the refused one should be closed first.
        deploymentWaitUntil([&] { return connection->connectionState() == FrontendConnectionInterface::NotConnected; });
    };
    // Each attempt has one thing wrong: Carol exists but her password is "right", while the second
    // login has no account at all.
    attempt(QStringLiteral("carol@example.org"), QStringLiteral("wrong"));
    attempt(QStringLiteral("nobody@example.org"), QStringLiteral("right"));
    // The task's result is only checked for not being Ok, so it is the codes recorded here, in
    // this order and once each, that tell the two refusals apart.
    EXPECT_EQ(errors->events(), QStringList({QString::number(LoopbackDeployment::ResultBadPassword, 16),
                                             QString::number(LoopbackDeployment::ResultNoSuchUser, 16)}));
    // A refused password login must lead neither to a certificate at the issuer nor to keys in the
    // storage.
    EXPECT_TRUE(deployment_.issuer()->issued().isEmpty());
    EXPECT_TRUE(alice_.storage->keysUpdates.isEmpty());
}

TEST_F(DeploymentSignInTest, OneUserFindsTheOtherByLoginAndTheyShareAGroupChat)
{
    DeploymentSignInRecorder& aliceEvents = aliceEvents_;
    DeploymentSignInRecorder& bobEvents = bobEvents_;
    // Attached before the sign-ins, so no answer to a later request can arrive unrecorded.
    record(alice_, &aliceEvents);
    record(bob_, &bobEvents);
    signIn(alice_);
    signIn(bob_);
    const auto alice = alice_.client->connection();
    const auto bob = bob_.client->connection();

    // Before Bob publishes a card, his login is known with an empty one.
    const QByteArray bobHash = bob_.loginHash();
    alice_.client->onConnection([&] { alice->sendGetUserVCardV2(alice->nextOpaque(), bobHash); });
    ASSERT_TRUE(aliceEvents.waitFor("vcard:0:"));
    const QByteArray card = FrontPeerContactBytes::vCard(QStringLiteral("Bob Builder"), QStringLiteral("Loopback Ltd"),
                                                         QByteArray(), {{1, QStringLiteral("bob@example.org")}});
    bob_.client->onConnection([&] { bob->sendSetUserVCardV2(bob->nextOpaque(), card, QByteArray("avatar"), {}); });
    // Has to be awaited before Alice asks again, otherwise her request could overtake the
    // publication and still bring the empty card.
    ASSERT_TRUE(bobEvents.waitFor("published:0"));
    alice_.client->onConnection([&] { alice->sendGetUserVCardV2(alice->nextOpaque(), bobHash); });
    ASSERT_TRUE(aliceEvents.waitFor("vcard:0:" + deploymentSignInHex(card)));
    const QByteArray nobody = LoopbackAccountDirectory::loginHashOf(QStringLiteral("nobody@example.org"));
    alice_.client->onConnection([&] { alice->sendGetUserVCardV2(alice->nextOpaque(), nobody); });
    // An unknown login is told from a known one without a card by the result alone: both carry no
    // card, but here the code is not 0.
    ASSERT_TRUE(aliceEvents.waitFor("vcard:" + QString::number(LoopbackDeployment::ResultNoSuchContact, 16) + ":"));

    alice_.client->onConnection([&] { alice->sendAddToContactList(alice->nextOpaque(), bobHash); });
    ASSERT_TRUE(aliceEvents.waitFor("added:0"));
    alice_.client->onConnection([&] { alice->sendGetContactList(alice->nextOpaque(), 0); });
    ASSERT_TRUE(aliceEvents.waitFor("contacts:0:" + deploymentSignInHex(bobHash)));

    // A group created with the front request; Bob sees it among his chats.
    alice_.client->onConnection([&] {
        // Only Bob is listed as a member; the creator's own description goes separately, and the
        // deployment adds Alice itself, as the group info further down shows.
        alice->sendNewGroupChatV4(alice->nextOpaque(), "Builders", QByteArray(), QByteArray(), {{bobHash, "bob"}}, 0,
                                  "alice");
    });
    // The id is chosen by the deployment, so the wait goes by prefix and the id is then cut out of
    // the text: "group:0:12" splits into "group", "0" and "12".
    ASSERT_TRUE(deploymentWaitUntil([&] { return !aliceEvents.startingWith("group:").isEmpty(); }));
    const QStringList group = aliceEvents.startingWith("group:").split(':');
    ASSERT_EQ(group.value(1), "0");
    const qint64 groupId = group.value(2).toLongLong();
    // The chat is dereferenced without further checks near the end of the test, so it has to exist
    // here.
    ASSERT_NE(deployment_.chat(groupId), nullptr);
    bob_.client->onConnection([&] { bob->sendGetUserGroupChats(bob->nextOpaque()); });
    ASSERT_TRUE(bobEvents.waitFor("groups:0:" + QString::number(groupId)));
    bob_.client->onConnection([&] { bob->sendGetGroupChatV4(bob->nextOpaque(), groupId); });
    const QString aliceShort = deploymentSignInHex(alice_.loginHash().left(4));
    const QString bobShort = deploymentSignInHex(bobHash.left(4));
    // Alice, the creator, comes first with role 0 and Bob second with role 1; the same role 1 is
    // what gets his attempt to add a member refused.
    ASSERT_TRUE(bobEvents.waitFor("groupInfo:0:" + QString::number(groupId) + ":Builders:" + aliceShort + "/0/alice,"
                                  + bobShort + "/1/bob"))
        << bobEvents.events().join('\n').toStdString();

    // Alice's read pointer reaches Bob.
    alice_.client->onConnection([&] { alice->updateChatLastReadPtr(alice->nextOpaque(), groupId, 42); });
    ASSERT_TRUE(aliceEvents.waitFor("readSet:0"));
    ASSERT_TRUE(bobEvents.waitFor("readPtr:" + QString::number(groupId) + ":" + aliceShort + ":42"));

    // Only an administrator adds members; Bob leaves, Alice closes the group.
    bob_.client->onConnection([&] { bob->sendAddNewGroupChatUserV2(bob->nextOpaque(), groupId, nobody, "x"); });
    ASSERT_TRUE(bobEvents.waitFor("memberAdded:" + QString::number(LoopbackDeployment::ResultNotAdministrator, 16)));
    bob_.client->onConnection([&] { bob->sendUnsubscribeGroupChat(bob->nextOpaque(), groupId); });
    ASSERT_TRUE(bobEvents.waitFor("left:0"));
    // Alice alone remains, and the lookup of a member who has left gives null.
    EXPECT_EQ(deployment_.chat(groupId)->members.size(), 1);
    EXPECT_EQ(deployment_.chat(groupId)->member(bobHash), nullptr);
    alice_.client->onConnection([&] { alice->sendCloseGroupChat(alice->nextOpaque(), groupId); });
    ASSERT_TRUE(aliceEvents.waitFor("closed:0"));
    // A closed chat stays in the deployment and is only marked, so it can still be looked up by
    // its id.
    EXPECT_TRUE(deployment_.chat(groupId)->closed);
    // Error answers given on purpose, like the unknown contact and Bob's rejected addition, are
    // not expected in this list.
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

}  // namespace
