/*
 * Builds an accounts model from fakes and turns its signals into strings that a test can compare
 * in order. A test fills the fakes first, then calls initializeModel, or startReady for an account
 * that is already signed in. Signals are hooked up between construction and initialize, so state
 * changes made while starting are recorded too. Time comes from now_ both for the model and for
 * the certificates built here, so the two agree on what has expired.
 */
#pragma once

#include "core/controllers/statedispatcher.h"
#include "core/models/accountsmodel.h"
#include "support/fakecachedcertificatesstorage.h"
#include "support/fakechatslocalstorage.h"
#include "support/fakelocalaccountstorage.h"
#include "support/fakelocalsettingsstorage.h"
#include "support/recordingerrorsreportsapi.h"
#include "support/recordingfrontendconnection.h"
#include "support/scriptedaccounttasks.h"
#include "support/testcertificates.h"
#include "support/testplatform.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>

// The accounts model on the test's thread over in-memory storages, a
// recording front connection and scripted tasks, with a clock the test sets.
// Every signal of the model is written into events() as "name:value".
class AccountsModelFixture : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(connection_->initialize()); }
    void TearDown() override
    {
        // model_ is still null when a test never created one. Otherwise the model stops first,
        // while the connection it uses is still initialized.
        if (model_)
            model_->deInitialize();
        // Comes after deInitialize so that whatever the shutdown posted is delivered before the
        // connection goes down.
        flush();
        connection_->deInitialize();
    }

    void createModel()
    {
        // The clock lambda reads now_ at each call, so a test that changes now_ later moves the
        // model's time as well.
        model_ = std::make_shared<AccountsModel>(nullptr, platform_, storage_, settings_, connection_, certificates_,
                                                 chats_, dispatcher_, errorsReports_, factory_,
                                                 [this]() { return now_; });
        record();
    }
    void initializeModel()
    {
        // A model the test made earlier with createModel is kept, which lets a test act on it
        // between construction and initialize.
        if (!model_)
            createModel();
        ASSERT_TRUE(model_->initialize());
        flush();
    }
    // Runs what was posted: to the connection and the model's deferred releases.
    void flush() { QCoreApplication::sendPostedEvents(); }

    QStringList takeEvents()
    {
        // Copying and then clearing means each call returns just the events since the last one.
        QStringList events = events_;
        events_.clear();
        return events;
    }

    // A key pair whose certificate is a fresh self-signed one ending that
    // many seconds after the test clock's present time.
    _KeyPair keyPair(qint64 reqId, CoreApi::CertificateState state, long validSeconds = 365L * 86400)
    {
        TestCertificates::CertificateFields fields;
        // Keeps the low 16 bits and adds 1, so the serial is between 1 and 65536 and never zero.
        // For example, reqId 0x10005 gives 5 + 1 = 6, the same serial as reqId 5.
        fields.serial = long(reqId & 0xFFFF) + 1;
        fields.notAfterSeconds = validSeconds;
        // Validity counts from the test clock in whole seconds. With the default of 31,536,000
        // seconds, moving now_ 365 days on afterwards brings the certificate to its end.
        fields.base = now_.toSecsSinceEpoch();
        TestCertificates::KeyPtr key = TestCertificates::makeEcKey();
        TestCertificates::CertPtr certificate = TestCertificates::makeCertificate(key.get(), fields);
        _KeyPair pair;
        pair.reqId = reqId;
        pair.state = state;
        pair.privateKey = TestCertificates::privateKeyPem(key.get());
        pair.certificate = TestCertificates::toPem(certificate.get());
        // Read back from the finished PEM, so the stored identifier cannot differ from the one
        // inside the certificate.
        pair.subjectKeyId = subjectKeyId(pair.certificate);
        return pair;
    }
    // The identifier as OpenSSL reads it from the PEM.
    static QByteArray subjectKeyId(const QByteArray& pem)
    {
        // The BIO reads the caller's bytes in place without copying them, so pem has to stay alive
        // until BIO_free.
        BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
        X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        // The parsed certificate no longer needs the BIO, so freeing it here covers the failure
        // return below as well.
        BIO_free(bio);
        if (!certificate)
            return QByteArray();
        // A get0 pointer still belongs to the certificate and is null when the extension is
        // absent. The bytes are therefore copied before X509_free, and a missing identifier gives
        // an empty array, just as an unreadable PEM does.
        const ASN1_OCTET_STRING* id = X509_get0_subject_key_id(certificate);
        const QByteArray bytes = id ? QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(id)),
                                                 ASN1_STRING_length(id))
                                    : QByteArray();
        X509_free(certificate);
        return bytes;
    }
    // The device values differ from those of device(), so a test can tell the stored identity from
    // one passed in with a request.
    _Account account(const QList<_KeyPair>& loginPairs = {}, const QList<_KeyPair>& encPairs = {})
    {
        _Account stored;
        stored.id = 1;
        stored.contactId = 77;
        stored.deviceHash = 0x1122334455667788ull;
        stored.deviceName = QStringLiteral("Desk");
        stored.deviceUniqueHash = QByteArray("unique");
        stored.loginKeyPairs = loginPairs;
        stored.encKeyPairs = encPairs;
        stored.credentialType = 0;
        stored.credential = QStringLiteral("Alice");
        return stored;
    }
    // A stored account with a login certificate that the model starts Ready with.
    void startReady(const QList<_KeyPair>& loginPairs)
    {
        // The storage has to be filled before initializeModel, because the model takes its
        // starting state from it.
        storage_->setStoredAccount(account(loginPairs));
        storage_->setAccountNamePublished();
        initializeModel();
        ASSERT_EQ(model_->currentAccountState(), CoreApi::AccountStateResult::Ready);
        // Drops the startup events, so the test's next takeEvents holds only what its own steps
        // caused.
        takeEvents();
    }

    // These three return the task created last and need at least one to exist, since back() on an
    // empty list is undefined. Call again after a new request, because an earlier reference still
    // means the earlier task.
    ScriptedPasswordSignInTask& passwordTask() { return *factory_->passwordTasks.back(); }
    ScriptedCertificateSignInTask& certificateTask() { return *factory_->certificateTasks.back(); }
    ScriptedRenewCertificatesTask& renewTask() { return *factory_->renewTasks.back(); }

    static DeviceIdentity device()
    {
        return DeviceIdentity{0x0102030405060708, QStringLiteral("Laptop"), QByteArray("laptop-unique")};
    }

    QDateTime now_ = QDateTime::currentDateTimeUtc();
    std::shared_ptr<TestPlatform> platform_ = std::make_shared<TestPlatform>();
    std::shared_ptr<FakeLocalAccountStorage> storage_ = std::make_shared<FakeLocalAccountStorage>();
    std::shared_ptr<RecordingFrontendConnection> connection_ = std::make_shared<RecordingFrontendConnection>();
    std::shared_ptr<FakeLocalSettingsStorage> settings_ = std::make_shared<FakeLocalSettingsStorage>();
    std::shared_ptr<FakeChatsLocalStorage> chats_ = std::make_shared<FakeChatsLocalStorage>();
    std::shared_ptr<FakeCachedCertificatesStorage> certificates_ = std::make_shared<FakeCachedCertificatesStorage>();
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<RecordingErrorsReportsApi> errorsReports_ = std::make_shared<RecordingErrorsReportsApi>();
    std::shared_ptr<ScriptedAccountTaskFactory> factory_ = std::make_shared<ScriptedAccountTaskFactory>();
    std::shared_ptr<AccountsModel> model_;

private:
    // Args is deduced from the signal, and value is called with the signal's arguments at each
    // emission to make the text after the colon. The name is kept as a bare pointer, so pass a
    // string literal.
    template <typename... Args, typename Value>
    void note(void (AccountsModelInterface::*signal)(Args...), const char* name, Value value)
    {
        QObject::connect(model_.get(), signal, &context_, [this, name, value](Args... args) {
            // Passing both strings to one arg call fills the placeholders in a single pass, so a
            // percent sign inside a value is not taken for a placeholder.
            events_ << QStringLiteral("%1:%2").arg(QLatin1String(name), value(args...));
        });
    }
    void record()
    {
        using M = AccountsModelInterface;
        auto first = [](auto result, auto...) { return QString::number(int(result)); };
        // Writes the second argument through QVariant: result 0 with "12" becomes "0,12", so the
        // event reads "newSmsCode:0,12". A type QVariant cannot turn into text leaves nothing
        // after the comma.
        auto firstTwo = [](auto result, auto second, auto...) {
            return QStringLiteral("%1,%2").arg(int(result)).arg(QVariant::fromValue(second).toString());
        };
        note(&M::callbackSignInResult, "signIn", first);
        note(&M::callbackCheckLoginResult, "checkLogin", first);
        note(&M::callbackRenewKeyPairsResult, "renew", first);
        note(&M::callbackNewAccountWithPhoneResult, "newPhone", firstTwo);
        note(&M::callbackNewAccountWithLoginResult, "newLogin", first);
        note(&M::callbackNewAccountWithEmailResult, "newEmail", firstTwo);
        note(&M::callbackNewAccountWithLoginWithoutCaptchaResult, "newLoginWithoutCaptcha", first);
        note(&M::callbackCaptchaVerificationResult, "captchaVerification", first);
        note(&M::callbackPhoneCodeVerificationResultV2, "phoneCode", firstTwo);
        note(&M::callbackEmailCodeVerificationResultV2, "emailCode", firstTwo);
        note(&M::callbackDisconnectFromServerResult, "disconnect", first);
        note(&M::callbackNewCaptcha, "newCaptcha", first);
        note(&M::callbackNewEmailCode, "newEmailCode", firstTwo);
        note(&M::callbackNewSMSCode, "newSmsCode", firstTwo);
        // This signal has no arguments, so its event is "certificatesUpdated:" with the colon
        // kept, and tests must compare it that way.
        note(&M::callbackCertificatesUpdated, "certificatesUpdated", []() { return QString(); });
        note(&M::callbackChangeLoginPasswordResult, "changePassword", first);
        note(&M::callbackCurrentAccountStateChanged, "state", first);
        note(&M::callbackAccountSet2FAKeyResultReceived, "set2FAKey", first);
        note(&M::callbackSubmit2FAValidationCodeResultReceived, "submit2FA", first);
        note(&M::callbackTwoFAEnabledResultReceived, "twoFAEnabled", first);
    }

    // Receiver of the connections made in note. It is declared after model_ and so destroyed
    // before it, which cuts the connections before the model's last reference here goes.
    QObject context_;
    QStringList events_;
};
