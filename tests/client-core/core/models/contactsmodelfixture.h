/*
 * Builds a contacts model whose collaborators a test can script and inspect. SetUp() fills the
 * fakes and stores the own contact, a test adds rows with putContact(), and start() then creates
 * and initialises the model over them. Requests show up in api_, and a test plays the server by
 * emitting api_ signals. TearDown() shuts the model down before the fakes it shares go away.
 */
#pragma once

#include "core/controllers/statedispatcher.h"
#include "core/models/contactsmodel.h"
#include "support/fakeaccountmodel.h"
#include "support/fakecontactsunencryptedstorage.h"
#include "support/fakelocalcontactsstorage.h"
#include "support/fakelocalsettingsstorage.h"
#include "support/recordingcontactsserverapi.h"
#include "support/recordingerrorsreportsapi.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>

#include <initializer_list>
#include <memory>

// The contacts model over fakes of every component it is built with, all of
// them initialised; the account is contact 1 with the login "me".
class ContactsModelFixture : public ::testing::Test
{
protected:
    static constexpr qint64 kMyId = 1;

    // One login of a stored contact; {{"bob"}} alone means type 0 and registered.
    struct CredentialRow
    {
        QString original;
        int type = 0;
        bool registered = true;
    };

    void SetUp() override
    {
        _Account account;
        account.id = 1;
        account.contactId = kMyId;
        account.deviceHash = 77;
        account_->setAccount(account);
        // The removal tests hash with the text "-5", so this value and their salted() must change
        // together.
        account_->setSessionSalt(-5);
        for (CoreComponent* component : std::initializer_list<CoreComponent*>{
                 dispatcher_.get(), api_.get(), storage_.get(), unencrypted_.get(), settings_.get()})
            component->initialize();
        putContact(kMyId, QStringLiteral("Me"), {{QStringLiteral("me")}});
    }

    void TearDown() override
    {
        // Some tests call TearDown() themselves, even before a model exists, so a null or
        // uninitialised model has to pass.
        if (model_ && model_->isInitialized())
            model_->deInitialize();
        model_.reset();
    }

    std::shared_ptr<ContactsModel> makeModel()
    {
        return std::make_shared<ContactsModel>(nullptr, dispatcher_, api_, storage_, unencrypted_, account_,
                                               settings_, errors_, nullptr);
    }

    ContactsModel& start()
    {
        model_ = makeModel();
        // EXPECT, since an ASSERT returns void and cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(model_->initialize());
        return *model_;
    }

    // A stored row with its credentials; hashes from the texts.
    _Contact& putContact(qint64 id, const QString& name, std::initializer_list<CredentialRow> credentials)
    {
        _Contact contact;
        contact.id = id;
        contact.name = name;
        for (const CredentialRow& row : credentials)
            contact.credentials.append(
                _ContactCredential{id, makeLoginHash(row.original), row.original, row.type, row.registered});
        // The reference is to the stored row, so a caller can still set flags such as hidden or
        // blocked on it before start().
        return storage_->putContact(contact);
    }

    void goOnline(bool online = true) { dispatcher_->setOnlineState(online); }
    bool fetching() const { return dispatcher_->currentState()->isFetchingContactDataState(); }
    // Runs events already queued, for tests whose expectations depend on deferred calls.
    static void drainEvents() { QCoreApplication::processEvents(); }
    static QByteArray hashOf(const char* login) { return makeLoginHash(QString::fromUtf8(login)); }

    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<RecordingContactsServerApi> api_ = std::make_shared<RecordingContactsServerApi>();
    std::shared_ptr<FakeLocalContactsStorage> storage_ = std::make_shared<FakeLocalContactsStorage>();
    std::shared_ptr<FakeContactsUnencryptedStorage> unencrypted_ = std::make_shared<FakeContactsUnencryptedStorage>();
    std::shared_ptr<FakeAccountModel> account_ = std::make_shared<FakeAccountModel>();
    std::shared_ptr<FakeLocalSettingsStorage> settings_ = std::make_shared<FakeLocalSettingsStorage>();
    std::shared_ptr<RecordingErrorsReportsApi> errors_ = std::make_shared<RecordingErrorsReportsApi>();
    std::shared_ptr<ContactsModel> model_;
};
