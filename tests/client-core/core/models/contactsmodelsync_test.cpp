/*
 * Drives the contacts model through passes over a contact list from the server and checks what a
 * pass asks for, stores and reports. A test emits the server's answers as signals of api_, drains
 * the events and then reads the recorded calls, the storage rows, the settings and the progress
 * signal. A pass goes from the list to one card request at a time; the answer for the card in
 * flight lets it move on or stops it. The time stamp kept in the settings follows finished
 * entries, and the next list request starts from it.
 */
#include "contactsmodelfixture.h"

#include <QSignalSpy>

using GetResult = ContactsServerApiInterface::GetFromServerResult;

namespace {

ContactListRecord contactsModelSyncRecord(const char* login, qint64 timestamp, qint16 flags = 0)
{
    ContactListRecord record;
    record.loginHash = makeLoginHash(QString::fromUtf8(login));
    record.value = timestamp;
    record.flags = flags;
    return record;
}

ContactsServerApiInterface::VCard contactsModelSyncCard(const char* login, const char* name)
{
    ContactsServerApiInterface::VCard card;
    card.name = QString::fromUtf8(name);
    card.credentials.append({QString::fromUtf8(login), makeLoginHash(QString::fromUtf8(login)), 0});
    return card;
}

// The codes as the tests meet them: 1 after an entry ends with more to come, 2 at the end of a
// pass, 3 after a network error, 4 after another failure.
QList<int> contactsModelSyncStates(const QSignalSpy& spy)
{
    QList<int> states;
    for (const QVariantList& args : spy)
        states << args.at(0).value<ContactRecoveryProgress>().state;
    return states;
}

// Bits that may be combined: 0x4 | 0x2 gives 0x6. With the saved-card bit the card is asked for by
// hash through requestGetContactVCard; without it a known contact's card is asked for by login.
constexpr qint16 kContactsModelSyncRemoved = 0x1;
constexpr qint16 kContactsModelSyncSavedCard = 0x2;
constexpr qint16 kContactsModelSyncSkipAfterImport = 0x4;

}  // namespace

class ContactsModelSyncTest : public ContactsModelFixture
{
protected:
    ContactsModel& startOnline()
    {
        ContactsModel& model = start();
        goOnline();
        // Going online already asks for the list; that call is dropped so that a test counts what
        // comes after.
        api_->calls.clear();
        return model;
    }

    void answerList(const QList<ContactListRecord>& records, GetResult result = GetResult::Success)
    {
        emit api_->callbackGetContactListResult(records, result);
        drainEvents();
    }

    QVariant storedTimestamp() const
    {
        // A key that was not written gives an invalid QVariant, so isValid() tells "nothing
        // stored" from a stored 0.
        return settings_->values.value(
            {QStringLiteral("Contacts"), QStringLiteral("SettingsContactsListLastUpdateTimestamp")});
    }
};

TEST_F(ContactsModelSyncTest, aListIsFetchedOneCardAtATimeWithItsTimeStampStoredOneEntryLate)
{
    putContact(2, QStringLiteral("Alice"), {{QStringLiteral("alice")}});
    putContact(3, QStringLiteral("Rob"), {{QStringLiteral("rob")}});
    ContactsModel& model = startOnline();
    QSignalSpy progress(&model, &ContactsModel::callbackContactsRecoveryProgressChanged);
    QSignalSpy removed(&model, &ContactsModel::callbackContactRemoved);
    QSignalSpy added(&model, &ContactsModel::callbackContactAdded);

    // Alice comes twice, Rob is marked removed and Bob has no row here. Once the list is in, one
    // card is asked for, Alice's, and no stamp is stored while it is in flight.
    answerList({contactsModelSyncRecord("alice", 10), contactsModelSyncRecord("alice", 11),
                contactsModelSyncRecord("rob", 12, kContactsModelSyncRemoved),
                contactsModelSyncRecord("bob", 13, kContactsModelSyncSavedCard)});

    EXPECT_EQ(model.getContactsRecoveryProgress().contactsCount, 3);
    // The removal needs no card: it is reported before an answer for Alice comes, and Rob's row
    // stays in storage, marked hidden.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toLongLong(), 3);
    EXPECT_TRUE(storage_->rows[3].hidden);
    // Bob is a new hidden contact known by the hash until his card arrives.
    ContactHashFilter bobFilter;
    bobFilter.hash = hashOf("bob");
    const utility::optional<qint64> bob = model.findContactIdByHash(bobFilter);
    ASSERT_TRUE(bob);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestUserVCard(login)")),
              (QList<QVariantList>{{QStringLiteral("alice")}}));
    EXPECT_FALSE(storedTimestamp().isValid());

    emit api_->callbackGetUserVCardResult(hashOf("alice"), GetResult::Success,
                                          contactsModelSyncCard("alice", "Alice"));
    drainEvents();
    // Alice's first entry is stored with 10 while Bob's card is now in flight. A list request made
    // at this point would carry 10, so Bob's entry at 13 is not passed over.
    EXPECT_EQ(storedTimestamp().toLongLong(), 10);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestGetContactVCard")), (QList<QVariantList>{{hashOf("bob")}}));

    emit api_->callbackGetContactVCardResult(hashOf("bob"), GetResult::Success, contactsModelSyncCard("bob", "Bob"));
    drainEvents();
    // Bob is the last entry, so his stamp is stored as soon as his card is in. Alice was visible
    // before and is not reported as added.
    EXPECT_EQ(storedTimestamp().toLongLong(), 13);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).toLongLong(), *bob);
    EXPECT_FALSE(storage_->rows[*bob].hidden);
    EXPECT_EQ(storage_->rows[*bob].name, QStringLiteral("Bob"));
    // Alice was asked for once although listed twice.
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestUserVCard(login)")).count(QVariantList{QStringLiteral("alice")}),
              1);
    EXPECT_EQ(contactsModelSyncStates(progress), (QList<int>{1, 2}));
    EXPECT_EQ(model.getContactsRecoveryProgress().processedCount, 2);
}

TEST_F(ContactsModelSyncTest, aFailedCardStopsThePassWithoutStoringTheEntryInFlight)
{
    ContactsModel& model = startOnline();
    QSignalSpy progress(&model, &ContactsModel::callbackContactsRecoveryProgressChanged);
    answerList({contactsModelSyncRecord("ann", 20, kContactsModelSyncSavedCard),
                contactsModelSyncRecord("ben", 21, kContactsModelSyncSavedCard)});
    ASSERT_EQ(api_->calls.count(QStringLiteral("requestGetContactVCard")), 1);

    // An answer for another hash does not advance the queue.
    emit api_->callbackGetContactVCardResult(hashOf("ben"), GetResult::Success, contactsModelSyncCard("ben", "Ben"));
    drainEvents();
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestGetContactVCard")), 1);
    EXPECT_FALSE(storedTimestamp().isValid());

    // Ann is the first entry, so the pass stops with 3 alone: a 1 would need a finished entry
    // before it.
    emit api_->callbackGetContactVCardResult(hashOf("ann"), GetResult::NetworkError, {});
    drainEvents();
    EXPECT_EQ(contactsModelSyncStates(progress), (QList<int>{3}));
    EXPECT_FALSE(storedTimestamp().isValid());

    // The next pass does not store the failed entry's time stamp either.
    answerList({contactsModelSyncRecord("ann", 20, kContactsModelSyncSavedCard)});
    EXPECT_FALSE(storedTimestamp().isValid());

    emit api_->callbackGetContactVCardResult(hashOf("ann"), GetResult::UnknownError, {});
    drainEvents();
    EXPECT_EQ(contactsModelSyncStates(progress).last(), 4);
}

TEST_F(ContactsModelSyncTest, aFailedListAnswerStopsWithItsState)
{
    ContactsModel& model = startOnline();
    QSignalSpy progress(&model, &ContactsModel::callbackContactsRecoveryProgressChanged);
    answerList({}, GetResult::NetworkError);
    answerList({}, GetResult::Rejected);
    // An empty answer finishes at once and stores nothing.
    answerList({});
    EXPECT_EQ(contactsModelSyncStates(progress), (QList<int>{3, 4, 2}));
    EXPECT_FALSE(storedTimestamp().isValid());
}

TEST_F(ContactsModelSyncTest, theListIsAskedForOncePerTransitionToOnlineFromTheStoredTimeStamp)
{
    settings_->values.insert({QStringLiteral("Contacts"), QStringLiteral("SettingsContactsListLastUpdateTimestamp")},
                             QStringLiteral("not a number"));
    // Uses start() and goOnline() directly, as startOnline() would clear the very call this test
    // counts. The stored text is no number, so the request carries 0.
    start();
    goOnline();
    // Another state change while online asks nothing more.
    dispatcher_->setFetchingGroupsDataState(true);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestGetContactList")), (QList<QVariantList>{{quint64(0)}}));

    settings_->values.insert({QStringLiteral("Contacts"), QStringLiteral("SettingsContactsListLastUpdateTimestamp")},
                             qint64(42));
    // Going offline and back is a new transition. The stamp is read from the settings again, so
    // 42, written after the start, is what the request carries.
    goOnline(false);
    goOnline();
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestGetContactList")).last(), (QVariantList{quint64(42)}));
}

TEST_F(ContactsModelSyncTest, anImportOfAccountDataHoldsBackTheImportedListNotice)
{
    ContactsModel& model = startOnline();
    dispatcher_->setImportingAccountDataState(true);
    model.onContactListImported();
    model.onContactUpdatedOnOtherDevice();
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestGetContactList")), 0);

    // Without the notice entries marked to skip after an import are fetched.
    dispatcher_->setImportingAccountDataState(false);
    api_->calls.clear();
    // The flags are 0x4 | 0x2 = 0x6. The notice given during the import did not count, so Ann
    // stays in the pass.
    answerList({contactsModelSyncRecord("ann", 5, kContactsModelSyncSkipAfterImport | kContactsModelSyncSavedCard)});
    EXPECT_EQ(model.getContactsRecoveryProgress().contactsCount, 1);

    // Outside an import the notice asks for the list once, and the answer to that request leaves
    // out entries with 0x4: Ben's is dropped and the count is 0.
    model.onContactListImported();
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestGetContactList")), 1);
    answerList({contactsModelSyncRecord("ben", 6, kContactsModelSyncSkipAfterImport)});
    EXPECT_EQ(model.getContactsRecoveryProgress().contactsCount, 0);
}

TEST_F(ContactsModelSyncTest, aListedHiddenBlockedContactIsShownAndUnblockedLocally)
{
    _Contact& row = putContact(2, QStringLiteral("Ann"), {{QStringLiteral("ann")}});
    row.hidden = true;
    row.blocked = true;
    ContactsModel& model = startOnline();
    QSignalSpy added(&model, &ContactsModel::callbackContactAdded);
    answerList({contactsModelSyncRecord("ann", 7)});
    emit api_->callbackGetUserVCardResult(hashOf("ann"), GetResult::Success, contactsModelSyncCard("ann", "Ann"));
    drainEvents();

    EXPECT_EQ(added.count(), 1);
    // Starts as true, so that the false below can come from the call alone.
    bool blocked = true;
    EXPECT_EQ(model.isContactBlocked(2, blocked), 0);
    EXPECT_FALSE(blocked);
    EXPECT_FALSE(storage_->rows[2].blocked);
    EXPECT_FALSE(storage_->rows[2].hidden);
    // The unblocking stays in the model and the storage; the server gets no request for it.
    EXPECT_EQ(api_->calls.count(QStringLiteral("removeContactFromBlockList")), 0);
    EXPECT_EQ(storedTimestamp().toLongLong(), 7);
}

TEST_F(ContactsModelSyncTest, anUnknownUserEndsItsEntryAndTheFailureOfAnotherSearchLeavesThePassAlone)
{
    putContact(2, QStringLiteral("Ann"), {{QStringLiteral("ann")}});
    putContact(3, QStringLiteral("Ben"), {{QStringLiteral("ben")}});
    ContactsModel& model = startOnline();
    QSignalSpy progress(&model, &ContactsModel::callbackContactsRecoveryProgressChanged);
    answerList({contactsModelSyncRecord("ann", 8), contactsModelSyncRecord("ben", 9)});

    // Zed is not in the list, so this answer belongs to another search. Even a network error there
    // must not stop the pass waiting for Ann.
    emit api_->callbackGetUserVCardResult(hashOf("zed"), GetResult::NetworkError, {});
    drainEvents();
    EXPECT_TRUE(progress.isEmpty());

    // NotFound is a final answer for the entry, unlike a network error: Ann's 8 is stored, Ben's
    // card is asked for and the state is 1 instead of 3.
    emit api_->callbackGetUserVCardResult(hashOf("ann"), GetResult::NotFound, {});
    drainEvents();
    EXPECT_EQ(storedTimestamp().toLongLong(), 8);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestUserVCard(login)")).last(),
              (QVariantList{QStringLiteral("ben")}));
    EXPECT_EQ(contactsModelSyncStates(progress), (QList<int>{1}));
}

// Signed out in the middle of a pass: the card asked for is never answered,
// and nothing of the pass may reach the next session's. Its list is fetched
// whole, and only its own time stamps are stored.
TEST_F(ContactsModelSyncTest, aPassCutByTheEndOfTheSessionLeavesNothingToTheNext)
{
    ContactsModel& first = startOnline();
    answerList({contactsModelSyncRecord("ann", 20, kContactsModelSyncSavedCard),
                contactsModelSyncRecord("ben", 21, kContactsModelSyncSavedCard)});
    ASSERT_EQ(api_->calls.named(QStringLiteral("requestGetContactVCard")), (QList<QVariantList>{{hashOf("ann")}}));
    goOnline(false);
    first.deInitialize();
    // Emptied settings make a leftover visible: a stored 20 could come from the cut pass alone.
    settings_->values.clear();
    api_->calls.clear();

    // The same object starts again, so entries kept in its members would show up in the new pass.
    ASSERT_TRUE(first.initialize());
    goOnline();
    QSignalSpy progress(&first, &ContactsModel::callbackContactsRecoveryProgressChanged);
    answerList({contactsModelSyncRecord("ben", 30, kContactsModelSyncSavedCard)});
    EXPECT_EQ(first.getContactsRecoveryProgress().contactsCount, 1);
    EXPECT_FALSE(storedTimestamp().isValid());
    ASSERT_EQ(api_->calls.named(QStringLiteral("requestGetContactVCard")), (QList<QVariantList>{{hashOf("ben")}}));
    emit api_->callbackGetContactVCardResult(hashOf("ben"), GetResult::Success, contactsModelSyncCard("ben", "Ben"));
    drainEvents();
    EXPECT_EQ(storedTimestamp().toLongLong(), 30);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestGetContactVCard")), 1);
    // value() gives 0 for an index out of range, so an empty list fails the check instead of
    // hitting the assertion in last().
    EXPECT_EQ(contactsModelSyncStates(progress).value(contactsModelSyncStates(progress).size() - 1), 2);
    EXPECT_EQ(first.getContactsRecoveryProgress().processedCount, 1);
}
