// The accounts model with its real tasks over the real front connection
// against the loopback front peer.

#include "client-core/core/network/frontconnectionfixture.h"

#include "core/models/accountsmodel.h"
#include "peers/frontcertificateissuer.h"
#include "peers/frontloginresponder.h"
#include "peers/frontpeerlogin.h"
#include "peers/frontpeerpacket.h"
#include "support/fakelocalaccountstorage.h"
#include "support/logcapture.h"

#include <QCryptographicHash>

namespace {

// The peer answers a password login with this result until the right code arrives, and the test
// expects the model to report it as signIn:6.
constexpr quint64 kAccountsLoopbackCodeNeeded = 0x400000050000003Cull;

class AccountsModelLoopbackTest : public FrontConnectionFixture
{
protected:
    void TearDown() override
    {
        if (model_)
            model_->deInitialize();
        // Delivers what deInitialize posted while the model and events_ still exist.
        QCoreApplication::sendPostedEvents();
        // The connection must go on its own thread, with the fixture's last reference.
        model_.reset();
        FrontConnectionFixture::TearDown();
    }
    void record(const char* name, QString value) { events_ << QString::fromLatin1(name) + QLatin1Char(':') + value; }

    std::shared_ptr<FakeLocalAccountStorage> storage_ = std::make_shared<FakeLocalAccountStorage>();
    std::shared_ptr<AccountsModel> model_;
    QStringList events_;
    // Lives on the test's thread, so a signal emitted on another thread is queued to it and
    // events_ is changed on the test's thread alone.
    QObject context_;
};

// Follows one sign-in through three logins. The first is refused for lack of a code, the second is
// accepted with the code and leads to a stored certificate, and the third signs in with that
// certificate.
TEST_F(AccountsModelLoopbackTest, ATwoFactorPasswordSignInEndsReadyOnlineWithThePromotedCertificate)
{
    // The unusual word "sentinel" is there for the log search at the end.
    const QString password = QStringLiteral("sentinel horse battery");
    startServer();
    auto* responder = new FrontLoginResponder(server_->peer(), &server_->trustedCa());
    // The peer is given the SHA-256 of the UTF-8 password to compare with, not the password
    // itself.
    responder->setExpectedPasswordProof(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256));
    const FrontServerPeer::Script previous = server_->peer()->script();
    FrontServerPeer::Script script = previous;
    // Wraps the earlier handler, held by value because this function's locals may go first. The
    // answer is set before the packet is passed on, so the earlier handler works with the new one.
    script.onPacket = [responder, previous](FrontPeerSession* session, const FrontPeerPacket& packet) {
        if (packet.command == 0x0865) {
            FrontLoginResponder::Answer answer;
            // A first packet without the code gets the code-needed result, and the one sent after
            // submit2FAValidationCode carries 975310 and gets 0.
            answer.result = FrontPeerLogin::parsePassword(packet.body).twoFACode == "975310" ? 0
                                                                                              : kAccountsLoopbackCodeNeeded;
            responder->setAnswer(answer);
        }
        if (previous.onPacket)
            previous.onPacket(session, packet);
    };
    server_->peer()->setScript(script);
    auto* issuer = new FrontCertificateIssuer(server_->peer(), &server_->trustedCa(), responder);
    issuer->setNextSerials(0x0c0d0e0f, 0x0c0d0e10);
    createConnection();
    // Starts before the model exists, so the log lines of the whole sign-in are there to search.
    LogCapture logs;

    // The task factory and the clock are left at their defaults, which is what brings in the real
    // tasks.
    model_ = std::make_shared<AccountsModel>(nullptr, platform_, storage_, nullptr, connection_, nullptr, nullptr,
                                             nullptr, nullptr);
    // The signals are connected before initialize so that the earliest state changes are in the
    // list compared below.
    QObject::connect(model_.get(), &AccountsModelInterface::callbackSignInResult, &context_,
                     [this](CoreApi::SignInResult r) { record("signIn", QString::number(int(r))); });
    QObject::connect(model_.get(), &AccountsModelInterface::callbackCurrentAccountStateChanged, &context_,
                     [this](CoreApi::AccountStateResult s) { record("state", QString::number(int(s))); });
    QObject::connect(model_.get(), &AccountsModelInterface::callbackSubmit2FAValidationCodeResultReceived, &context_,
                     [this](CoreApi::TwoFAValidationCodeCheckResult r) { record("submit2FA", QString::number(int(r))); });
    QObject::connect(model_.get(), &AccountsModelInterface::callbackCertificatesUpdated, &context_,
                     [this] { record("certificatesUpdated", QString()); });
    ASSERT_TRUE(model_->initialize());

    model_->requestSignIn(7, QStringLiteral("Alice@Example.org"), password,
                          DeviceIdentity{0x5a6b7c8d9e0f1234, QStringLiteral("My PC"), QByteArray("unique")});
    // The code may be submitted only once the model has asked for it, which signIn:6 shows.
    ASSERT_TRUE(frontWaitUntil([this] { return events_.contains(QStringLiteral("signIn:6")); }, 20000))
        << events_.join(' ').toStdString();
    model_->submit2FAValidationCode(QStringLiteral("975310"));
    // Waits for state:3 and not signIn:0, because signIn:0 comes twice and the first one precedes
    // the certificate login.
    ASSERT_TRUE(frontWaitUntil([this] { return events_.contains(QStringLiteral("state:3")); }, 30000))
        << events_.join(' ').toStdString() << " / " << eventNames().join(' ').toStdString();
    // The whole list is compared, so an extra, missing or reordered event fails the test.
    EXPECT_EQ(events_, QStringList({"state:0", "state:1", "signIn:6", "submit2FA:0", "certificatesUpdated:",
                                    "signIn:0", "state:3", "signIn:0"}));
    EXPECT_EQ(connection_->connectionState(), FrontendConnectionInterface::Online);
    ASSERT_EQ(storage_->keysUpdates.size(), 1);
    EXPECT_EQ(storage_->keysUpdates.first().loginCert, issuer->issued()[0].loginCertificatePem);
    // The pair is saved once and then changed once to state 1 under the same reqId, which shows
    // that the new pair itself was promoted and no second one was made.
    ASSERT_EQ(storage_->keysStates.size(), 1);
    EXPECT_EQ(storage_->keysStates.first().reqId, storage_->keysUpdates.first().reqId);
    EXPECT_EQ(storage_->keysStates.first().state, 1);
    EXPECT_TRUE(storage_->getAccountNamePublished());
    const QList<FrontLoginResponder::Login> logins = responder->logins();
    // Has to stop the test on a mismatch, since index 2 is read next.
    ASSERT_EQ(logins.size(), 3);
    EXPECT_EQ(logins[2].command, 0x084A);
    EXPECT_TRUE(logins[2].signature.signatureValid);

    const QByteArray keyBody = storage_->keysUpdates.first().loginPrivKey.split('\n').value(1);
    for (const QString& line : logs.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("sentinel"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("975310"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(keyBody))) << line.toStdString();
    }
}

}  // namespace
