/*
 * Exercises the start of ContactsModel and its requests for contact updates, against fakes of its
 * storages and server API that record the calls they get. A test puts rows into the fake storage,
 * start() brings up a model that loads them into its cache, and the checks read getters, recorded
 * calls and signals. Rows have to be in place before the initialisation that is to load them.
 * Updates wanted while offline are kept until goOnline(), so a test that expects a request has to
 * go online first.
 */
#include "contactsmodelfixture.h"

#include "core/api/messages/records/messagerecordutils.h"

#include <QSignalSpy>

#include <string>

// --- initialisation ------------------------------------------------------------

struct ContactsModelInitCase
{
    const char* name;
    int component;  // in the order the model checks them
    bool missing;   // else created but not initialised
};

class ContactsModelInitTest : public ContactsModelFixture, public ::testing::WithParamInterface<ContactsModelInitCase>
{
};

// A case replaces one dependency by null or by a new object that was not initialised and leaves
// the other four as the fixture set them up, so initialize() has a single reason to fail.
TEST_P(ContactsModelInitTest, aMissingOrDownDependencyFailsBeforeAnythingIsConnectedOrLoaded)
{
    const ContactsModelInitCase c = GetParam();
    std::shared_ptr<ContactsServerApiInterface> api = api_;
    std::shared_ptr<zorvek::LocalContactsUnencryptedStorageInterface> unencrypted = unencrypted_;
    std::shared_ptr<LocalContactsStorageInterface> storage = storage_;
    std::shared_ptr<LocalSettingsStorage> settings = settings_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> dispatcher = dispatcher_;
    switch (c.component) {
    case 0:
        api = c.missing ? nullptr : std::make_shared<RecordingContactsServerApi>();
        break;
    case 1:
        unencrypted = c.missing ? nullptr : std::make_shared<FakeContactsUnencryptedStorage>();
        break;
    case 2:
        storage = c.missing ? nullptr : std::make_shared<FakeLocalContactsStorage>();
        break;
    case 3:
        settings = c.missing ? nullptr : std::make_shared<FakeLocalSettingsStorage>();
        break;
    default:
        dispatcher = c.missing ? nullptr : std::make_shared<CoreApi::StateDispatcher>(nullptr);
        break;
    }
    model_ = std::make_shared<ContactsModel>(nullptr, dispatcher, api, storage, unencrypted, account_, settings,
                                             nullptr, nullptr);
    QSignalSpy publish(model_.get(), &ContactsModel::callbackPublishContactResult);

    // The check reports through stderr and lets the program go on, so its text can be read here;
    // the capture has to be open before initialize() runs.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(model_->initialize());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text = c.missing ? "an instance of a dependent core component has not been created"
                                       : "an instance of a dependent core component has not been initialized";
    EXPECT_NE(err.find("[DCHECK "), std::string::npos) << err;
    EXPECT_NE(err.find(text), std::string::npos) << err;

    EXPECT_EQ(storage_->calls.count(QStringLiteral("loadAllContacts")), 0);
    EXPECT_EQ(storage_->calls.count(QStringLiteral("deleteFoundContacts")), 0);
    EXPECT_EQ(unencrypted_->calls.count(QStringLiteral("checkConsistency")), 0);
    QString name;
    // Getters answer 0 for a known id and 1 for an unknown one. Not even the own contact is in the
    // cache after the failed start.
    EXPECT_EQ(model_->getContactName(kMyId, name), 1);
    // Nothing is connected: answers reach no slot.
    emit api_->callbackPublishMyVCardResult(ContactsServerApiInterface::PublishMyVCardResult::Success);
    // Going online is what makes an initialised model send its waiting requests, so a connected
    // dispatcher would show up in the call list.
    goOnline();
    EXPECT_EQ(publish.count(), 0);
    EXPECT_TRUE(api_->calls.isEmpty());
}

// Five components, each once missing and once down, make ten cases. The number has to match the
// switch above, where 4, the dispatcher, is handled by default.
INSTANTIATE_TEST_SUITE_P(
    Components, ContactsModelInitTest,
    ::testing::Values(ContactsModelInitCase{"ApiMissing", 0, true}, ContactsModelInitCase{"ApiDown", 0, false},
                      ContactsModelInitCase{"UnencryptedMissing", 1, true},
                      ContactsModelInitCase{"UnencryptedDown", 1, false},
                      ContactsModelInitCase{"StorageMissing", 2, true}, ContactsModelInitCase{"StorageDown", 2, false},
                      ContactsModelInitCase{"SettingsMissing", 3, true},
                      ContactsModelInitCase{"SettingsDown", 3, false},
                      ContactsModelInitCase{"DispatcherMissing", 4, true},
                      ContactsModelInitCase{"DispatcherDown", 4, false}),
    [](const ::testing::TestParamInfo<ContactsModelInitCase>& info) { return std::string(info.param.name); });

// --- loading -------------------------------------------------------------------

TEST_F(ContactsModelFixture, loadCachesByIdAndEveryCredentialHashWithTheColourOfARegisteredOne)
{
    // A credential here is a text, a type number and the registered flag. Bob's login takes the
    // defaults and counts as registered, the phone number does not, so the colour has to come from
    // the login's hash.
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}, {QStringLiteral("+79161234567"), 1, false}});
    ContactsModel& model = start();

    EXPECT_EQ(model.getContactIdByHash(hashOf("bob")), 2);
    EXPECT_EQ(model.getContactIdByHash(hashOf("+79161234567")), 2);
    qint64 color = 0;
    ASSERT_EQ(model.getContactColorId(2, color), 0);
    EXPECT_EQ(color, CoreApi::ApiV2::positiveCityHash64(hashOf("bob")));
    bool registered = false;
    ASSERT_EQ(model.isContactRegistered(2, registered), 0);
    EXPECT_TRUE(registered);
    // Search results never added do not survive a start, and go before the load.
    const QStringList names = storage_->calls.names();
    EXPECT_LT(names.indexOf(QStringLiteral("deleteFoundContacts")), names.indexOf(QStringLiteral("loadAllContacts")));
}

TEST_F(ContactsModelFixture, aSearchResultNeverAddedIsGoneAfterAStart)
{
    putContact(4, QStringLiteral("Found"), {{QStringLiteral("found")}}).found = true;
    ContactsModel& model = start();
    QString name;
    EXPECT_EQ(model.getContactName(4, name), 1);
    EXPECT_FALSE(model.getContactIdAndNameByHash(hashOf("found")).contactId);
}

TEST_F(ContactsModelFixture, aHashSharedByTwoStoredContactsLeadsToTheOneLoadedLater)
{
    // The lookup by hash keeps one contact per hash, so loading 3 after 2 replaces the entry.
    // Contact 2 itself is not lost: it is still found by its id, with its own name.
    putContact(2, QStringLiteral("First"), {{QStringLiteral("shared")}});
    putContact(3, QStringLiteral("Second"), {{QStringLiteral("shared")}});
    ContactsModel& model = start();
    EXPECT_EQ(model.getContactIdByHash(hashOf("shared")), 3);
    QString name;
    EXPECT_EQ(model.getContactName(2, name), 0);
    EXPECT_EQ(name, QStringLiteral("First"));
}

TEST_F(ContactsModelFixture, blockedContactsHandTheirSaltedHashesToTheConsistencyCheck)
{
    putContact(2, QStringLiteral("Blocked"), {{QStringLiteral("blocked")}, {QStringLiteral("b@x.org"), 2, false}})
        .blocked = true;
    putContact(3, QStringLiteral("Open"), {{QStringLiteral("open")}});
    start();

    // Lower-case hex MD5 of the 32 hash bytes, then the salt -5 as text.
    QVariantList expected;
    // The digested input is 34 bytes, the 32 of the hash and the two characters of the salt, and
    // the hex text of an MD5 digest has 32 characters.
    for (const char* login : {"blocked", "b@x.org"})
        expected << QCryptographicHash::hash(hashOf(login) + QByteArray("-5"), QCryptographicHash::Md5).toHex();
    // The check gets the hashes in ascending byte order, which need not be the order of the logins
    // above.
    std::sort(expected.begin(), expected.end(),
              [](const QVariant& a, const QVariant& b) { return a.toByteArray() < b.toByteArray(); });
    const QList<QVariantList> checks = unencrypted_->calls.named(QStringLiteral("checkConsistency"));
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks.first(), expected);
    EXPECT_EQ(checks.first().first().toByteArray().size(), 32);
}

TEST_F(ContactsModelFixture, aNotLoadedContactIsAskedForOnceTheClientIsOnline)
{
    putContact(2, ContactsModel::kNotLoadedName, {{QStringLiteral("bob")}});
    ContactsModel& model = start();
    // The row is loaded a second time before the client goes online, and the contact must still be
    // asked for once, not once per initialisation.
    model.deInitialize();
    ASSERT_TRUE(model.initialize());
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestUserVCard(login)")), 0);
    QSignalSpy results(&model, &ContactsModel::callbackContactUpdateResult);

    goOnline();
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestUserVCard(login)")),
              QList<QVariantList>{{QStringLiteral("bob")}});
    EXPECT_TRUE(fetching());
    EXPECT_EQ(dispatcher_->operation(), QStringLiteral("requestContactUpdate"));
    // Going online again without going offline asks for nothing more.
    goOnline();
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestUserVCard(login)")), 1);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestGetContactList")), 1);
    EXPECT_EQ(results.count(), 0);
}

TEST_F(ContactsModelFixture, theSupportContactIsKnownOnlyWhileInitialised)
{
    ContactsModel& model = start();
    EXPECT_FALSE(model.getSupportContactId().has_value());
    model.deInitialize();

    // The support id is found while loading, by the credential with the support login, so the row
    // is put in between two initialisations.
    putContact(9, QStringLiteral("Support"), {{ContactsModel::kSupportLogin}});
    ASSERT_TRUE(model.initialize());
    ASSERT_TRUE(model.getSupportContactId().has_value());
    EXPECT_EQ(*model.getSupportContactId(), 9);

    model.deInitialize();
    EXPECT_FALSE(model.getSupportContactId().has_value());
    QString name;
    EXPECT_EQ(model.getContactName(9, name), 1);
}

TEST_F(ContactsModelFixture, theStorageAskingForTheOwnCardGetsItPublishedAtTheNextOnline)
{
    ContactsModel& model = start();
    storage_->announceOwnCardOutdated();
    EXPECT_EQ(api_->calls.count(QStringLiteral("publishMyVCard")), 0);
    goOnline();
    EXPECT_EQ(api_->calls.count(QStringLiteral("publishMyVCard")), 1);
    // A new change to online needs an offline one before it. The wish to publish was used up by
    // the first, so the count stays at 1.
    goOnline(false);
    goOnline();
    EXPECT_EQ(api_->calls.count(QStringLiteral("publishMyVCard")), 1);
    (void)model;
}

TEST_F(ContactsModelFixture, contactsThatNeedAnUpdateAreAskedForOneAtATimeAtOnline)
{
    putContact(2, QStringLiteral("Two"), {{QStringLiteral("two")}}).needsUpdate = true;
    putContact(3, QStringLiteral("Three"), {{QStringLiteral("three")}}).needsUpdate = true;
    start();
    goOnline();
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestUserVCard(login)")), 1);
}

TEST_F(ContactsModelFixture, updatesAskedForOfflineWaitUntilOnlineAndTheImportHasEnded)
{
    putContact(2, QStringLiteral("Two"), {{QStringLiteral("two")}});
    ContactsModel& model = start();
    QSignalSpy results(&model, &ContactsModel::callbackContactUpdateResult);
    model.requestContactUpdate(2);
    EXPECT_EQ(results.count(), 0);

    // Set before going online, so that the change to online finds the import running. The end of
    // the import then has to send the request by itself.
    dispatcher_->setImportingAccountDataState(true);
    goOnline();
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestUserVCard(login)")), 0);
    dispatcher_->setImportingAccountDataState(false);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestUserVCard(login)")),
              QList<QVariantList>{{QStringLiteral("two")}});
}

TEST_F(ContactsModelFixture, anUpdateAnswersAtOnceWhenItCannotBeAsked)
{
    // Two unregistered credentials leave no single one to ask by, which gives NoCredential.
    // Contact 3 below has exactly one, and that is enough although it is unregistered too.
    putContact(2, QStringLiteral("NoRegistered"), {{QStringLiteral("a"), 0, false}, {QStringLiteral("b"), 0, false}});
    _Contact hashOnly;
    hashOnly.id = 3;
    // Contact id, hash, text, type and registered flag. With the text empty, the request has to be
    // made by the hash.
    hashOnly.credentials.append(_ContactCredential{3, QByteArray(32, 'h'), QString(), 3, false});
    storage_->putContact(hashOnly);
    putContact(4, QStringLiteral("Four"), {{QStringLiteral("four")}});
    ContactsModel& model = start();
    goOnline();
    QSignalSpy results(&model, &ContactsModel::callbackContactUpdateResult);

    model.requestContactUpdate(42);
    model.requestContactUpdate(2);
    model.requestContactUpdate(4);
    model.requestContactUpdate(4);
    // Four calls give three answers: the first one for contact 4 is sent to the server and stays
    // open, which is why the second one is refused as AlreadyRequested.
    ASSERT_EQ(results.count(), 3);
    EXPECT_EQ(results.at(0), (QVariantList{42, QVariant::fromValue(CoreApi::UpdateContactResult::NotFound)}));
    EXPECT_EQ(results.at(1), (QVariantList{2, QVariant::fromValue(CoreApi::UpdateContactResult::NoCredential)}));
    EXPECT_EQ(results.at(2), (QVariantList{4, QVariant::fromValue(CoreApi::UpdateContactResult::AlreadyRequested)}));

    // One unregistered credential is marked registered and asked for by its hash.
    model.requestContactUpdate(3);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestUserVCard(hash)")),
              QList<QVariantList>{{QByteArray(32, 'h')}});
    EXPECT_TRUE(storage_->rows[3].credentials.first().registered);
    // The request for contact 3 went out beside the open one for 4; its result waits for the
    // server's answer.
    EXPECT_EQ(results.count(), 3);
}
