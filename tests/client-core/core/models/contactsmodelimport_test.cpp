/*
 * Follows an address book from its text form through the request to the server and back to the
 * finished session. send() passes a book to the model and picks the session id out of the recorded
 * request; answer() then plays the server's result for that id, and cards arrive through
 * onImportContactsFromAddressbookData(). What was sent is remembered as sync entries in the
 * storage, which is why a book is not sent twice and why a failed session must clear them. Each
 * stage is also checked in the recorded error reports, which carry the session id and the counts.
 */
#include "contactsmodelfixture.h"

#include "core/api/vcarddata.h"

#include <QRandomGenerator>
#include <QSignalSpy>

using ImportResult = ContactsServerApiInterface::GetFromServerResult;

namespace {

QByteArray contactsModelImportCardData(const char* login, const char* name)
{
    ContactsServerApiInterface::VCard card;
    card.name = QString::fromUtf8(name);
    // The hash is made from the same login text, which lets the model match the card to a contact
    // or a sent entry.
    card.credentials.append({QString::fromUtf8(login), makeLoginHash(QString::fromUtf8(login)), 1});
    return VCardData::make(card);
}

QByteArray contactsModelImportSha256(const QString& text)
{
    // Plain SHA-256 of the text as given, in contrast to makeLoginHash() used for the model's
    // contacts.
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

}  // namespace

class ContactsModelImportTest : public ContactsModelFixture
{
protected:
    // Sends the book and answers the session id the server was given (0 when
    // nothing was sent).
    qint64 send(ContactsModel& model, qint64 count, const QString& text, bool* ok = nullptr, int* sent = nullptr)
    {
        // Drops earlier requests, so that one found below belongs to this call.
        api_->calls.clear();
        // The model is expected to overwrite this; -1 would show that it did not.
        int sentCount = -1;
        const bool result = model.sendImportContactsFromAddressbook(count, text, sentCount);
        // The request has to be let out of the event queue before the recorded calls are read.
        drainEvents();
        if (ok)
            *ok = result;
        if (sent)
            *sent = sentCount;
        const QList<QVariantList> requests = api_->calls.named(QStringLiteral("importContactsFromAddressbook"));
        return requests.isEmpty() ? 0 : requests.last().at(0).toLongLong();
    }

    QVariantList lastRequest() const
    {
        return api_->calls.named(QStringLiteral("importContactsFromAddressbook")).last();
    }

    // The code matters for failures, where it ends up in the error report.
    void answer(qint64 sessionId, ImportResult result, qint64 imported = 0, qint64 potential = 0, qint64 code = 0)
    {
        emit api_->callbackImportContactsFromAddressbookResult(sessionId, result, imported, potential, code);
        drainEvents();
    }

    static const QString kTwoFriends;
};

// An entry is four comma-separated fields: platform id, credential, phone and name. These eight
// fields make two entries, the second without a phone.
const QString ContactsModelImportTest::kTwoFriends =
    QStringLiteral("p1, ann ,8 916 000,Ann,p2,ben,,Ben");

TEST_F(ContactsModelImportTest, oneEntryIsSentWithTheHashOfItsCredentialAsWritten)
{
    ContactsModel& model = start();
    bool ok = false;
    int sent = 0;
    const qint64 session =
        send(model, 1, QStringLiteral("123,+7 916 123-45-67,8 916 123 45 67, Ivan "), &ok, &sent);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sent, 1);
    ASSERT_NE(session, 0);
    // The spaces and dashes inside the number are kept for the hash, while the spaces around the
    // name "Ivan" are trimmed.
    const QByteArray hash = contactsModelImportSha256(QStringLiteral("+7 916 123-45-67"));
    // After the session id come the number of entries with a credential and the number of entries
    // sent, then parallel lists of hashes, credentials, phones and names.
    EXPECT_EQ(lastRequest(), (QVariantList{session, qint64(1), qint64(1), QVariantList{hash},
                                           QVariantList{QByteArray("+7 916 123-45-67")},
                                           QVariantList{QByteArray("8 916 123 45 67")},
                                           QVariantList{QByteArray("Ivan")}}));
    ASSERT_EQ(storage_->syncEntries.size(), 1);
    EXPECT_EQ(storage_->syncEntries.first().platformId, QStringLiteral("123"));
    EXPECT_EQ(storage_->syncEntries.first().credentialHash, hash);
    // Status 0 is a sent entry still waiting for its outcome.
    EXPECT_EQ(storage_->syncEntries.first().status, 0);
    ASSERT_EQ(errors_->reports.size(), 1);
    EXPECT_EQ(errors_->reports.first().kind, RecordingErrorsReportsApi::ContactsImportRequest);
    EXPECT_EQ(errors_->reports.first().errorText, QString::number(session));
    // The own contact is the one visible; one entry, one with a credential.
    EXPECT_EQ(errors_->reports.first().counts, (QList<int>{1, 1, 1}));
}

TEST_F(ContactsModelImportTest, malformedBooksAndCountsThatDoNotAddUpAreRefusedAndReported)
{
    ContactsModel& model = start();
    QSignalSpy results(&model, &ContactsModel::callbackImportContactsFromAddressbookResult);
    struct Case
    {
        qint64 count;
        QString text;
    };
    // The first text has 6 fields, not a multiple of 4; the second has no platform id; the third
    // is empty. The last two are readable, but their two entries do not match the counts 1 and 3.
    const QList<Case> cases = {
        {2, QStringLiteral("a,b,c,d,e,f")},
        {1, QStringLiteral(",ann,,Ann")},
        {1, QString()},
        // Two entries with one credential: one is a repeat, so 2 are expected.
        {1, QStringLiteral("p1,ann,,Ann,p2,ann,,Ann again")},
        {3, QStringLiteral("p1,ann,,Ann,p2,ann,,Ann again")},
    };
    for (const Case& c : cases) {
        bool ok = true;
        EXPECT_EQ(send(model, c.count, c.text, &ok), 0) << c.text.toStdString();
        EXPECT_FALSE(ok) << c.text.toStdString();
    }
    // A refused book still produces a result signal, so a listener is not left waiting.
    EXPECT_EQ(results.count(), cases.size());
    for (const QVariantList& args : results)
        EXPECT_EQ(args, (QVariantList{false, qint64(0)}));
    ASSERT_EQ(errors_->reports.size(), cases.size());
    // Just the ending is compared: 11 characters of text, 6 fields and the platform's count of 2.
    EXPECT_TRUE(errors_->reports.first().errorText.endsWith(
        QStringLiteral(": Contacts string from plapform parse error, data size: 11, splitted count: 6, "
                       "contacts count from platform: 2")));
    EXPECT_TRUE(storage_->syncEntries.isEmpty());

    // The repeat counted as such: the book of two entries with count 2 goes.
    EXPECT_NE(send(model, 2, QStringLiteral("p1,ann,,Ann,p2,ann,,Ann again")), 0);
    // The repeat counts towards the platform's 2 but is not sent, so one entry goes out.
    EXPECT_EQ(lastRequest().at(2).toLongLong(), 1);
}

TEST_F(ContactsModelImportTest, entriesWithoutCredentialMatchByPhoneAndNothingIsSentTwice)
{
    ContactsModel& model = start();
    // Four entries, two to send: p2 has the phone of p1 once trimmed, and p4 is the account's own
    // login.
    const QString book = QStringLiteral("p1,,8 900,Ann,p2,, 8 900 ,Ann too,p3,,8 901,Ben,p4,me,,Me");
    bool ok = false;
    int sent = 0;
    EXPECT_NE(send(model, 4, book, &ok, &sent), 0);
    // The repeat by phone is dropped, the own login is never sent.
    EXPECT_EQ(sent, 2);
    const QVariantList request = lastRequest();
    // Neither of the sent entries has a credential, so both carry the same hash and the phone has
    // to tell them apart.
    EXPECT_EQ(request.at(1).toLongLong(), 0);
    EXPECT_EQ(request.at(3).toList(), (QVariantList{contactsModelImportSha256(QString()),
                                                    contactsModelImportSha256(QString())}));
    EXPECT_EQ(request.at(5).toList(), (QVariantList{QByteArray("8 900"), QByteArray("8 901")}));

    QSignalSpy results(&model, &ContactsModel::callbackImportContactsFromAddressbookResult);
    // The entries of the first call are stored by now. Nothing is left to send, which is a success
    // that ends at once with 0 contacts.
    EXPECT_EQ(send(model, 4, book, &ok, &sent), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(results.count(), 1);
    EXPECT_EQ(results.first(), (QVariantList{true, qint64(0)}));
}

TEST_F(ContactsModelImportTest, aSessionCompletesOnceWhicheverOfResultAndCardsArrivesFirst)
{
    // The result and the cards can overtake each other, so the same session is played in both
    // orders.
    for (const bool resultFirst : {true, false}) {
        SCOPED_TRACE(resultFirst);
        // Ends the model of the previous round; in the first round there is none yet.
        TearDown();
        // A fresh storage, or the sync entries of the first round would keep the second from
        // sending anything.
        storage_ = std::make_shared<FakeLocalContactsStorage>();
        storage_->initialize();
        putContact(kMyId, QStringLiteral("Me"), {{QStringLiteral("me")}});
        errors_->reports.clear();
        ContactsModel& model = start();
        QSignalSpy results(&model, &ContactsModel::callbackImportContactsFromAddressbookResult);
        QSignalSpy added(&model, &ContactsModel::callbackContactAdded);
        const qint64 session = send(model, 2, kTwoFriends);
        ASSERT_NE(session, 0);
        int acknowledged = 0;
        const auto deliver = [&](const char* login, const char* name) {
            model.onImportContactsFromAddressbookData(session, {contactsModelImportCardData(login, name)},
                                                      [&]() { ++acknowledged; });
        };

        // The result announces 2 imported contacts, so the session has to stay open until two
        // cards are in.
        if (resultFirst)
            answer(session, ImportResult::Success, 2, 5);
        deliver("ann", "Ann");
        EXPECT_TRUE(results.isEmpty());
        deliver("ben", "Ben");
        if (!resultFirst) {
            EXPECT_TRUE(results.isEmpty());
            answer(session, ImportResult::Success, 2, 5);
        }

        // Each delivery is acknowledged, whether or not it completes the session.
        EXPECT_EQ(acknowledged, 2);
        ASSERT_EQ(results.count(), 1);
        EXPECT_EQ(results.first(), (QVariantList{true, qint64(2)}));
        EXPECT_EQ(added.count(), 2);
        // Completion moves the entries from the initial status 0 to 2.
        for (const _ContactsSyncEntry& entry : qAsConst(storage_->syncEntries))
            EXPECT_EQ(entry.status, 2) << entry.credential.toStdString();
        ASSERT_EQ(errors_->reports.size(), 2);
        EXPECT_EQ(errors_->reports.last().kind, RecordingErrorsReportsApi::ContactsImportResult);
        EXPECT_EQ(errors_->reports.last().errorText, QString::number(session));
        // Me, Ann and Ben visible; two received of five potential.
        EXPECT_EQ(errors_->reports.last().counts, (QList<int>{3, 2, 5}));
        // A repeated result for a finished session must not signal again.
        answer(session, ImportResult::Success, 2, 5);
        EXPECT_EQ(results.count(), 1);
    }
}

TEST_F(ContactsModelImportTest, aCardOfAHiddenContactShowsIt)
{
    // Hidden is set on the stored row before start(), so the model loads Ann as a hidden contact.
    putContact(2, QStringLiteral("Ann"), {{QStringLiteral("ann"), 1}}).hidden = true;
    ContactsModel& model = start();
    QSignalSpy added(&model, &ContactsModel::callbackContactAdded);
    // No book was sent under session 7 and no acknowledgement is passed; the card is handled all
    // the same.
    model.onImportContactsFromAddressbookData(7, {contactsModelImportCardData("ann", "Ann")}, nullptr);
    EXPECT_FALSE(storage_->rows[2].hidden);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(added.first().at(0).toLongLong(), 2);
}

TEST_F(ContactsModelImportTest, failedSessionsEndWithFalseAndTheirEntriesAreSentAgain)
{
    ContactsModel& model = start();
    QSignalSpy results(&model, &ContactsModel::callbackImportContactsFromAddressbookResult);

    qint64 session = send(model, 2, kTwoFriends);
    // The server's code 17 is appended to the session id in the report.
    answer(session, ImportResult::Rejected, 0, 0, 17);
    ASSERT_EQ(errors_->reports.size(), 2);
    EXPECT_EQ(errors_->reports.last().kind, RecordingErrorsReportsApi::ContactsImportError);
    EXPECT_EQ(errors_->reports.last().errorText, QString::number(session) + QStringLiteral(": 17"));
    // With the entries gone, the same book counts as new and both are sent again.
    EXPECT_TRUE(storage_->syncEntries.isEmpty());

    session = send(model, 2, kTwoFriends);
    ASSERT_NE(session, 0);
    EXPECT_EQ(lastRequest().at(2).toLongLong(), 2);
    answer(session, ImportResult::NetworkError);
    EXPECT_TRUE(storage_->syncEntries.isEmpty());

    EXPECT_NE(send(model, 2, kTwoFriends), 0);
    EXPECT_EQ(lastRequest().at(2).toLongLong(), 2);
    // The third session is still unanswered, so there are two results for three sends.
    EXPECT_EQ(results.count(), 2);
    for (const QVariantList& args : results)
        EXPECT_EQ(args, (QVariantList{false, qint64(0)}));
}

TEST_F(ContactsModelImportTest, withoutAnAccountNothingIsImported)
{
    ContactsModel& model = start();
    // The account goes away after the model has started, so the check has to happen at the time of
    // the import.
    account_->resetAccount();
    QSignalSpy results(&model, &ContactsModel::callbackImportContactsFromAddressbookResult);
    bool ok = true;
    EXPECT_EQ(send(model, 2, kTwoFriends, &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(results.count(), 1);
    // The refusal comes before the stored entries are even read.
    EXPECT_TRUE(storage_->calls.named(QStringLiteral("getContactsSync")).isEmpty());
}

// Random books never crash the parser, and what it keeps always adds up.
TEST_F(ContactsModelImportTest, randomBooksAreRefusedOrAddUp)
{
    ContactsModel& model = start();
    // Separators, blanks, the own login and a non-ASCII letter, picked so that random joins hit
    // empty fields, repeats and multi-byte text.
    const QStringList pieces = {QStringLiteral(","), QStringLiteral("p"), QStringLiteral("ann"), QStringLiteral(" "),
                                QStringLiteral("8 900"), QStringLiteral("me"), QString(QChar(0x0416))};
    for (quint32 seed = 1; seed <= 200; ++seed) {
        // Seeding by the loop counter makes a failing book repeatable from the number printed with
        // it.
        QRandomGenerator random(seed);
        QString text;
        // Gives 0 to 39 pieces, so an empty book can occur too.
        const int length = random.bounded(40);
        for (int i = 0; i < length; ++i)
            text += pieces.at(random.bounded(pieces.size()));
        int sent = -1;
        // The count of 0 to 11 is drawn apart from the text, so readable books are often refused
        // for a mismatch.
        const bool ok = model.sendImportContactsFromAddressbook(random.bounded(12), text, sent);
        EXPECT_GE(sent, 0) << seed;
        if (!ok) {
            // A refused book must report 0 sent, not a partial number.
            EXPECT_EQ(sent, 0) << seed;
        }
    }
    drainEvents();
}
