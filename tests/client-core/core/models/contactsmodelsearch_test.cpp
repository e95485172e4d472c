/*
 * Drives the vCard traffic of ContactsModel against a fake server interface. A test asks for an
 * update or a search, api_ records the request, and answer() emits the server's reply; the outcome
 * is then read from the model's signals through QSignalSpy and from the rows in the storage. Rows
 * are prepared before start(), and the update tests also call goOnline() before they ask for
 * anything. The last tests feed in notices and user activity, which reach the model without a
 * request.
 */
#include "contactsmodelfixture.h"

#include <QSignalSpy>

using GetResult = ContactsServerApiInterface::GetFromServerResult;

namespace {

// Builds a card with a single credential whose hash is made from the login. That hash is what ties
// the card to a contact, so a test can pass another login to send the wrong person's card. The
// fixed company lets a test see that the card was applied even when the name was kept.
ContactsServerApiInterface::VCard contactsModelSearchCard(const QString& name, const QString& login,
                                                          const QByteArray& photo = QByteArray())
{
    ContactsServerApiInterface::VCard card;
    card.name = name;
    card.company = QStringLiteral("Card Co");
    card.photo = photo;
    card.credentials.append({login, makeLoginHash(login), 0});
    return card;
}

// Has the shape in which QSignalSpy records a signal's arguments, so the id and the result can be
// compared in one check.
QVariantList contactsModelUpdate(qint64 id, CoreApi::UpdateContactResult result)
{
    return {id, QVariant::fromValue(result)};
}

// The same for search results, where the id is -1 if there is no contact to name.
QVariantList contactsModelSearch(qint64 id, CoreApi::SearchContactResult result)
{
    return {id, QVariant::fromValue(result)};
}

}  // namespace

class ContactsModelSearchTest : public ContactsModelFixture
{
protected:
    // Two visible contacts, each with one login. The model is left unstarted so that a test can
    // change these rows first.
    void SetUp() override
    {
        ContactsModelFixture::SetUp();
        putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}});
        putContact(3, QStringLiteral("Carol"), {{QStringLiteral("carol")}});
    }

    // The reply is addressed by the hash of the login and not tied to a particular request, so the
    // login has to be the one the model asked for. The events are drained before returning, so the
    // caller can check signals and rows straight away.
    void answer(const char* login, GetResult result, const ContactsServerApiInterface::VCard& card = {})
    {
        emit api_->callbackGetUserVCardResult(hashOf(login), result, card);
        drainEvents();
    }
};

// --- updates -------------------------------------------------------------------

TEST_F(ContactsModelSearchTest, theServersNoSuchUserAndAlreadyRequestedAreSwappedForUpdates)
{
    ContactsModel& model = start();
    goOnline();
    QSignalSpy results(&model, &ContactsModel::callbackContactUpdateResult);
    model.requestContactUpdate(2);
    answer("bob", ContactsServerApiInterface::NotFound);
    model.requestContactUpdate(2);
    answer("bob", ContactsServerApiInterface::AlreadyRequested);
    model.requestContactUpdate(2);
    // A network error is reported as Failed on the first reply, without the retries that
    // UnknownError gets in the next test.
    answer("bob", ContactsServerApiInterface::NetworkError);
    ASSERT_EQ(results.count(), 3);
    EXPECT_EQ(results.at(0), contactsModelUpdate(2, CoreApi::UpdateContactResult::NotFound));
    EXPECT_EQ(results.at(1), contactsModelUpdate(2, CoreApi::UpdateContactResult::AlreadyRequested));
    EXPECT_EQ(results.at(2), contactsModelUpdate(2, CoreApi::UpdateContactResult::Failed));
    // No request may be left open once the third reply is in.
    EXPECT_FALSE(fetching());
}

TEST_F(ContactsModelSearchTest, fiveRetriesOnATransientFailureThenTheNextFails)
{
    ContactsModel& model = start();
    goOnline();
    QSignalSpy results(&model, &ContactsModel::callbackContactUpdateResult);
    model.requestContactUpdate(2);
    // Each of these replies makes the model ask again and report nothing. The first request and
    // five repeats make the six counted below.
    for (int i = 0; i < 5; ++i)
        answer("bob", ContactsServerApiInterface::UnknownError);
    EXPECT_EQ(results.count(), 0);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestUserVCard(login)")), 6);
    // The sixth failure uses up the retries: the result is reported once, and the count of
    // requests stays at six.
    answer("bob", ContactsServerApiInterface::UnknownError);
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.at(0), contactsModelUpdate(2, CoreApi::UpdateContactResult::Failed));
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestUserVCard(login)")), 6);
}

TEST_F(ContactsModelSearchTest, anAppliedCardTakesNameCompanyPhotoAndCredentials)
{
    // The row starts with an old photo and a pending lookup so that the card has something to
    // replace and to clear.
    storage_->rows[2].photo = "old";
    storage_->rows[2].lookupPending = true;
    ContactsModel& model = start();
    goOnline();
    QSignalSpy results(&model, &ContactsModel::callbackContactUpdateResult);
    QSignalSpy changed(&model, &ContactsModel::callbackContactChanged);
    model.rememberContactBigPhoto(2);
    model.requestContactUpdate(2);
    answer("bob", GetResult::Success, contactsModelSearchCard(QStringLiteral("Robert"), QStringLiteral("bob"), "new"));

    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.at(0), contactsModelUpdate(2, CoreApi::UpdateContactResult::Applied));
    EXPECT_EQ(changed.count(), 2);
    const _Contact& row = storage_->rows[2];
    EXPECT_EQ(row.name, QStringLiteral("Robert"));
    EXPECT_EQ(row.company, QStringLiteral("Card Co"));
    EXPECT_EQ(row.photo, QByteArray("new"));
    // The big photo belonged to the old picture, so it is overwritten with an empty value when the
    // new one arrives. The entry has to be checked for as well, because value() also gives an
    // empty array for a missing key.
    EXPECT_TRUE(storage_->bigPhotos.contains(2));
    EXPECT_TRUE(storage_->bigPhotos.value(2).isEmpty());
    EXPECT_FALSE(row.lookupPending);
    EXPECT_FALSE(fetching());
}

TEST_F(ContactsModelSearchTest, theUsersOwnNameAndPhotoAreKeptOverTheCard)
{
    _Contact& bob = storage_->rows[2];
    // With these two flags set, the name and photo in the row win over those of the card. The
    // company is still taken from the card.
    bob.nameFromCard = true;
    bob.photoFromCard = true;
    bob.photo = "mine";
    ContactsModel& model = start();
    goOnline();
    model.requestContactUpdate(2);
    answer("bob", GetResult::Success, contactsModelSearchCard(QStringLiteral("Robert"), QStringLiteral("bob"), "new"));
    EXPECT_EQ(storage_->rows[2].name, QStringLiteral("Bob"));
    EXPECT_EQ(storage_->rows[2].company, QStringLiteral("Card Co"));
    EXPECT_EQ(storage_->rows[2].photo, QByteArray("mine"));
}

TEST_F(ContactsModelSearchTest, aCardOfAnotherCachedContactFailsAndChangesNothing)
{
    ContactsModel& model = start();
    goOnline();
    QSignalSpy results(&model, &ContactsModel::callbackContactUpdateResult);
    model.requestContactUpdate(2);
    // The reply is for bob, but the card inside carries the login of contact 3. Applying it would
    // mix up two contacts, so the update fails and both names stay.
    answer("bob", GetResult::Success, contactsModelSearchCard(QStringLiteral("X"), QStringLiteral("carol")));
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.at(0), contactsModelUpdate(2, CoreApi::UpdateContactResult::Failed));
    EXPECT_EQ(storage_->rows[3].name, QStringLiteral("Carol"));
    EXPECT_EQ(storage_->rows[2].name, QStringLiteral("Bob"));

    model.requestContactUpdate(2);
    // Here the card's login belongs to no cached contact, which is reported as NotFound and not as
    // Failed.
    answer("bob", GetResult::Success, contactsModelSearchCard(QStringLiteral("X"), QStringLiteral("nobody")));
    EXPECT_EQ(results.at(1), contactsModelUpdate(2, CoreApi::UpdateContactResult::NotFound));
}

TEST_F(ContactsModelSearchTest, aContactThatNeededAnUpdateEntersTheListWithItsCard)
{
    _Contact& bob = storage_->rows[2];
    // Contacts 2 and 3 both wait for an update, but only 2 is hidden, so only 2 can newly enter
    // the list.
    bob.needsUpdate = true;
    bob.hidden = true;
    storage_->rows[3].needsUpdate = true;
    ContactsModel& model = start();
    // The spy is set up before goOnline(), because going online is what sends the waiting
    // requests.
    QSignalSpy added(&model, &ContactsModel::callbackContactAdded);
    goOnline();
    const QList<QVariantList> first = api_->calls.named(QStringLiteral("requestUserVCard(login)"));
    // Two contacts are waiting, yet only one request goes out: the queue is worked off one reply
    // at a time.
    ASSERT_EQ(first.size(), 1);
    // The test does not assume which contact comes first. It reads the login from the recorded
    // request, answers that one, and later answers the other.
    const QByteArray firstLogin = first.first().first().toString().toUtf8();
    answer(firstLogin.constData(), GetResult::Success,
           contactsModelSearchCard(QStringLiteral("Name"), QString::fromUtf8(firstLogin)));
    // The next queued contact is asked for once the first has answered.
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestUserVCard(login)")), 2);
    answer(firstLogin == "bob" ? "carol" : "bob", GetResult::Success,
           contactsModelSearchCard(QStringLiteral("Name"), firstLogin == "bob" ? QStringLiteral("carol")
                                                                               : QStringLiteral("bob")));
    EXPECT_FALSE(storage_->rows[2].needsUpdate || storage_->rows[2].hidden);
    // Contact 3 was already visible, so its update must not announce it as added.
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).toLongLong(), 2);
    // The card's name was not taken while the contact still needed its update.
    EXPECT_EQ(storage_->rows[2].name, QStringLiteral("Bob"));
}

TEST_F(ContactsModelSearchTest, aHashResolvedWithACallbackIsRevealedOnceItsCardArrives)
{
    ContactsModel& model = start();
    goOnline();
    QSignalSpy added(&model, &ContactsModel::callbackContactAdded);
    QList<qint64> results;
    int empty = 0;
    // A failed lookup arrives as an empty optional and has no id to store, so it is counted
    // separately.
    const auto record = [&](utility::optional<qint64> id) {
        if (id)
            results.append(*id);
        else
            ++empty;
    };
    model.getContactIdByHashWithCallback(hashOf("dave"), record, false);
    // The hash is not known yet, so the callback has to wait for the card and must not run inside
    // the call.
    EXPECT_TRUE(results.isEmpty());
    answer("dave", GetResult::Success, contactsModelSearchCard(QStringLiteral("Dave"), QStringLiteral("dave")));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(added.count(), 1);
    EXPECT_FALSE(storage_->rows[results.first()].hidden);

    // A known contact answers at once; a failed card answers empty.
    model.getContactIdByHashWithCallback(hashOf("bob"), record, true);
    EXPECT_EQ(results.last(), 2);
    // This hash was not made from a login, so the reply is emitted directly instead of through
    // answer(), which would hash its text.
    model.getContactIdByHashWithCallback(QByteArray(32, 'e'), record, false);
    emit api_->callbackGetUserVCardResult(QByteArray(32, 'e'), GetResult::NotFound, {});
    drainEvents();
    EXPECT_EQ(empty, 1);
}

// --- searches ------------------------------------------------------------------

TEST_F(ContactsModelSearchTest, aSecondSearchForOneHashIsPendingWithoutARequest)
{
    ContactsModel& model = start();
    QSignalSpy results(&model, &ContactsModel::callbackContactSearchResult);
    // The login is put into lower case before it is used, so "Bob" and "bob" are one search. The
    // first sends the request; the second finds it still open and reports Pending with the id of
    // the known contact.
    model.requestContactSearch(QStringLiteral("Bob"), true);
    model.requestContactSearch(QStringLiteral("bob"), true);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestUserVCard(login)")),
              QList<QVariantList>{{QStringLiteral("bob")}});
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.at(0), contactsModelSearch(2, CoreApi::SearchContactResult::Pending));
    // No reply has been given, so the first search is still under way and the dispatcher still
    // shows its operation.
    EXPECT_TRUE(fetching());
    EXPECT_EQ(dispatcher_->operation(), QStringLiteral("requestContactSearchByHash"));

    // A phone is searched for in its normalised form; the own login is not.
    model.requestContactSearch(QStringLiteral("8 (916) 123-45-67"), true);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestUserVCard(login)")).last(),
              QVariantList{QStringLiteral("+79161234567")});
    // The own login is recognised whatever its case and is answered at once as NotFound, with no
    // reply from the server needed.
    model.requestContactSearch(QStringLiteral("ME"), true);
    EXPECT_EQ(results.last(), contactsModelSearch(-1, CoreApi::SearchContactResult::NotFound));
}

TEST_F(ContactsModelSearchTest, searchesTellListedFromFoundContacts)
{
    // A hidden contact is not in the user's list. Finding carol therefore gives Found, while the
    // visible bob gives Exist, though both rows were there before the search.
    storage_->rows[3].hidden = true;
    ContactsModel& model = start();
    QSignalSpy results(&model, &ContactsModel::callbackContactSearchResult);
    model.requestContactSearch(QStringLiteral("bob"), false);
    answer("bob", GetResult::Success, contactsModelSearchCard(QStringLiteral("Bob"), QStringLiteral("bob")));
    model.requestContactSearch(QStringLiteral("carol"), false);
    answer("carol", GetResult::Success, contactsModelSearchCard(QStringLiteral("C"), QStringLiteral("carol")));
    model.requestContactSearch(QStringLiteral("nobody"), false);
    answer("nobody", GetResult::NotFound);
    ASSERT_EQ(results.count(), 3);
    EXPECT_EQ(results.at(0), contactsModelSearch(2, CoreApi::SearchContactResult::Exist));
    EXPECT_EQ(results.at(1), contactsModelSearch(3, CoreApi::SearchContactResult::Found));
    EXPECT_EQ(results.at(2), contactsModelSearch(-1, CoreApi::SearchContactResult::NotFound));
    EXPECT_FALSE(fetching());
}

TEST_F(ContactsModelSearchTest, aNewUserFoundIsKeptHiddenAsASearchResultUntilAdded)
{
    ContactsModel& model = start();
    QSignalSpy results(&model, &ContactsModel::callbackContactSearchResult);
    model.requestContactSearch(QStringLiteral("dave"), false);
    answer("dave", GetResult::Success, contactsModelSearchCard(QStringLiteral("Dave"), QStringLiteral("dave"), "pic"));
    ASSERT_EQ(results.count(), 1);
    // The new contact's id is assigned during the search, so the test takes it from the signal and
    // uses it to reach the row.
    const qint64 id = results.at(0).at(0).toLongLong();
    EXPECT_EQ(results.at(0), contactsModelSearch(id, CoreApi::SearchContactResult::Found));
    const _Contact& row = storage_->rows[id];
    // The contact is stored but kept out of the lists, and it is marked as a search result so that
    // it can be cleared away later.
    EXPECT_TRUE(row.found && row.hidden);
    EXPECT_EQ(row.name, QStringLiteral("Dave"));
    EXPECT_EQ(row.photo, QByteArray("pic"));
    EXPECT_TRUE(row.credentials.first().registered);

    QList<qint64> removed;
    // Called with an empty list, this removes the search result and hands its id back in the same
    // list. The row is gone from the storage afterwards, so the reference taken above must not be
    // used past this point.
    model.removeContactsFromList(removed);
    EXPECT_EQ(removed, QList<qint64>{id});
    EXPECT_FALSE(storage_->rows.contains(id));
}

TEST_F(ContactsModelSearchTest, theSupportBotSearchRecordsTheSupportContactInsteadOfAFoundOne)
{
    ContactsModel& model = start();
    model.requestContactSearch(ContactsModel::kSupportLogin, false);
    // answer() hashes this text, so it has to spell the same login as kSupportLogin or the reply
    // would not match the search.
    answer("support_bot", GetResult::Success,
           contactsModelSearchCard(QStringLiteral("Support"), ContactsModel::kSupportLogin));
    // The optional is asserted first because the next line dereferences it.
    ASSERT_TRUE(model.getSupportContactId().has_value());
    EXPECT_FALSE(storage_->rows[*model.getSupportContactId()].found);
}

TEST_F(ContactsModelSearchTest, aCardWithAnEmptyHashIsDropped)
{
    ContactsModel& model = start();
    QSignalSpy results(&model, &ContactsModel::callbackContactSearchResult);
    // Emitted directly, since answer() can only send the hash of some login. Even with Success, a
    // reply that names nobody must produce no search result.
    emit api_->callbackGetUserVCardResult(QByteArray(), GetResult::Success, {});
    drainEvents();
    EXPECT_EQ(results.count(), 0);
}

// --- notices and activity ------------------------------------------------------

TEST_F(ContactsModelSearchTest, aProfileCardFromAServiceMessageIsAppliedAtOnce)
{
    ContactsModel& model = start();
    QSignalSpy results(&model, &ContactsModel::callbackContactUpdateResult);
    // Service messages carry the card as bytes, so it is serialised first by the same interface.
    const QByteArray card =
        api_->makeVCardData(contactsModelSearchCard(QStringLiteral("Bobby"), QStringLiteral("bob")));
    // The card comes with the notice, so the row changes during this call: no request is sent, no
    // events are drained and the model need not be online.
    model.onProfileUpdatedV2(hashOf("bob"), card);
    EXPECT_EQ(storage_->rows[2].name, QStringLiteral("Bobby"));
    ASSERT_EQ(results.count(), 1);
    // The card is valid, but the hash belongs to no contact, so there is no second result. The
    // hash decides whom the notice is about.
    model.onProfileUpdatedV2(QByteArray(32, 'u'), card);
    EXPECT_EQ(results.count(), 1);
}

TEST_F(ContactsModelSearchTest, aJoinedUserIsKnownHiddenAndAnnouncedByCredential)
{
    ContactsModel& model = start();
    QSignalSpy joined(&model, &ContactsModel::callbackUserJoinedMessenger);
    model.onUserJoinedMessenger(hashOf("carol"), QByteArray());
    ASSERT_EQ(joined.count(), 1);
    // The signal carries the text of the credential, not the contact's id.
    EXPECT_EQ(joined.at(0).at(0).toString(), QStringLiteral("carol"));
    EXPECT_TRUE(storage_->rows[3].hidden);
}

TEST_F(ContactsModelSearchTest, activityIsRelayedForCachedContactsOnly)
{
    ContactsModel& model = start();
    QSignalSpy activity(&model, &ContactsModel::callbackUserActivityReceived);
    // The server names the user by hash and the model passes the activity on with the contact's
    // id. The second hash matches no contact, so there is no id to report and nothing is relayed.
    emit api_->callbackUserActivityReceived(hashOf("bob"), CoreApi::ChatActivity(1));
    emit api_->callbackUserActivityReceived(QByteArray(32, 'u'), CoreApi::ChatActivity(1));
    ASSERT_EQ(activity.count(), 1);
    EXPECT_EQ(activity.at(0).at(0).toLongLong(), 2);

    // Its only credential is unregistered. As the model is already running, it has to be
    // initialised again before it knows this row.
    putContact(4, QStringLiteral("Unregistered"), {{QStringLiteral("u"), 0, false}});
    model.deInitialize();
    ASSERT_TRUE(model.initialize());
    // The codes tell the cases apart: 0 when sent, 2 when the contact has no registered credential
    // to address, and 1 when the id is unknown. Only the first call may reach the server, with the
    // hash of "bob" in place of the id.
    EXPECT_EQ(model.sendMyActivityToContact(2, CoreApi::ChatActivity(2)), 0);
    EXPECT_EQ(model.sendMyActivityToContact(4, CoreApi::ChatActivity(2)), 2);
    EXPECT_EQ(model.sendMyActivityToContact(42, CoreApi::ChatActivity(2)), 1);
    EXPECT_EQ(api_->calls.named(QStringLiteral("setActivityStatus")), (QList<QVariantList>{{hashOf("bob"), 2}}));
}
