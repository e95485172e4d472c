/*
 * Exercises the ways a contact comes into ContactsModel: from credentials, as a temporary one from
 * a serialised card, with full data, out of a search result and as a predefined one. The tests
 * look at the model's cache through its getters, at the rows of the fake storage and at the
 * recorded server requests, because the kinds of addition differ in what they touch. Calls that
 * take a credential or a hash answer 0 for an added contact, 1 for a known one and 2 for a
 * failure; addFoundContact() has codes of its own.
 */
#include "contactsmodelfixture.h"

#include "core/api/messages/records/messagerecordutils.h"

#include <QDataStream>
#include <QSignalSpy>
#include <QThread>

#include <random>

#include <string>

namespace {

// Writes a card in the layout addTemporaryContact() reads: a byte 1, then name, company and photo.
// The stream version is fixed because Qt's encoding depends on it and both sides have to agree. A
// QString is stored as a 4-byte length and UTF-16, a QByteArray as a 4-byte length and its bytes,
// so Temp, Co and pic give 1 + 12 + 8 + 7 = 28 bytes.
QByteArray contactsModelAddingCard(const QString& name, const QString& company, const QByteArray& photo)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(16);
    stream << qint8(1) << name << company << photo;
    return data;
}

}  // namespace

TEST_F(ContactsModelFixture, aCallerOnAnotherThreadIsBlockedUntilTheModelHasAdded)
{
    QThread worker;
    worker.start();
    model_ = makeModel();
    // Moved before initialize(), so that the calls below come from a thread other than the model's
    // own and have to wait for the worker's event loop.
    model_->moveToThread(&worker);
    ASSERT_TRUE(model_->initialize());

    qint64 id = 0;
    EXPECT_EQ(model_->addNewContact({{0, QStringLiteral("bob")}}, id), 0);
    EXPECT_GT(id, kMyId);
    qint64 again = 0;
    EXPECT_EQ(model_->addNewRegisteredContact({0, QStringLiteral("bob")}, again), 1);
    EXPECT_EQ(again, id);

    // With the worker stopped nothing would serve a blocking call. The model has to notice this
    // and answer 2 without touching the id, instead of leaving the caller waiting for good.
    worker.quit();
    worker.wait();
    testing::internal::CaptureStderr();
    qint64 none = -1;
    EXPECT_EQ(model_->addNewContact({{0, QStringLiteral("carol")}}, none), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("thread is not running"), std::string::npos) << err;
    EXPECT_EQ(none, -1);

    // Taking the model down needs its thread running again. The thread is then stopped before the
    // model is destroyed, and before the local QThread goes out of scope, since destroying a
    // running QThread ends the program.
    worker.start();
    model_->deInitialize();
    worker.quit();
    worker.wait();
    model_.reset();
}

TEST_F(ContactsModelFixture, aKnownCredentialAnswersOneAndTakesTheRegisteredFlagOfTheCall)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}});
    ContactsModel& model = start();
    qint64 id = 0;
    // The empty credential is passed over and BOB leads to bob's contact, as the hash does not
    // depend on case. addNewContact() adds as unregistered, so the flag of the known contact is
    // turned off.
    EXPECT_EQ(model.addNewContact({{0, QString()}, {0, QStringLiteral("BOB")}}, id), 1);
    EXPECT_EQ(id, 2);
    bool registered = true;
    model.isContactRegistered(2, registered);
    EXPECT_FALSE(registered);
    EXPECT_FALSE(storage_->rows[2].registered);
}

TEST_F(ContactsModelFixture, newContactsAreCachedUnderEachNonEmptyCredential)
{
    ContactsModel& model = start();
    QSignalSpy added(&model, &ContactsModel::callbackContactAdded);
    qint64 id = 0;
    ASSERT_EQ(model.addNewRegisteredContact({1, QStringLiteral("+79161234567")}, id), 0);
    EXPECT_EQ(model.getContactIdAndNameByHash(hashOf("+79161234567")).contactId, id);
    qint64 color = 0;
    model.getContactColorId(id, color);
    EXPECT_EQ(color, CoreApi::ApiV2::positiveCityHash64(hashOf("+79161234567")));
    bool hidden = true;
    model.inContactsList(id, hidden);
    EXPECT_FALSE(hidden);
    EXPECT_TRUE(storage_->rows[id].registered);

    // Only empty texts: a stored contact without credentials.
    qint64 empty = 0;
    ASSERT_EQ(model.addNewContact({{0, QString()}, {2, QString()}}, empty), 0);
    QList<CoreApi::Credential> credentials;
    model.getContactKnownCredentials(empty, credentials);
    EXPECT_TRUE(credentials.isEmpty());
    EXPECT_EQ(added.count(), 0);

    // A refused write must leave nothing behind in the cache, or the hash would lead to a contact
    // the storage does not have.
    storage_->calls.failing.insert(QStringLiteral("addNewContact(list)"));
    qint64 failed = 0;
    EXPECT_EQ(model.addNewContact({{0, QStringLiteral("dave")}}, failed), 2);
    EXPECT_EQ(model.getContactIdAndNameByHash(hashOf("dave")).contactId, 0);
}

TEST_F(ContactsModelFixture, temporaryContactsLiveInMemoryByIdOnly)
{
    ContactsModel& model = start();
    const QByteArray hash(32, 't');
    const QByteArray card = contactsModelAddingCard(QStringLiteral("Temp"), QStringLiteral("Co"), "pic");
    qint64 first = 0;
    qint64 second = 0;
    ASSERT_EQ(model.addTemporaryContact(hash, card, first), 0);
    ASSERT_EQ(model.addTemporaryContact(hash, card, second), 0);
    // Temporary ids count down from -3. The same hash gives a new id on the second call because
    // temporary contacts are not entered in the lookup by hash; otherwise that call would answer 1
    // with -3.
    EXPECT_EQ(first, -3);
    EXPECT_EQ(second, -4);
    EXPECT_EQ(model.getContactIdAndNameByHash(hash).contactId, 0);
    QString name;
    ASSERT_EQ(model.getContactName(-3, name), 0);
    EXPECT_EQ(name, QStringLiteral("Temp"));
    QByteArray photo;
    model.getContactPhoto(-4, photo);
    EXPECT_EQ(photo, QByteArray("pic"));
    EXPECT_EQ(storage_->rows.size(), 1);

    qint64 bad = 0;
    // The single byte starts a card, but name, company and photo are absent. No contact is left
    // under -5, the id that would have come next.
    EXPECT_EQ(model.addTemporaryContact(QByteArray(32, 'b'), "\x01", bad), 2);
    EXPECT_EQ(model.getContactName(-5, name), 1);
    EXPECT_EQ(model.addTemporaryContact(QByteArray(), card, bad), 2);
    qint64 known = 0;
    EXPECT_EQ(model.addTemporaryContact(hashOf("me"), card, known), 1);
    EXPECT_EQ(known, kMyId);

    // Temporary ids start again after a new initialisation.
    model.deInitialize();
    ASSERT_TRUE(model.initialize());
    ASSERT_EQ(model.addTemporaryContact(hash, card, first), 0);
    EXPECT_EQ(first, -3);
}

TEST_F(ContactsModelFixture, aFullDataContactFoundHiddenIsAddedWithTheUsersCard)
{
    _Contact& hidden = putContact(2, QStringLiteral("Old"), {{QStringLiteral("bob")}});
    hidden.hidden = true;
    hidden.lookupPending = true;
    ContactsModel& model = start();
    QSignalSpy added(&model, &ContactsModel::callbackContactAdded);
    QSignalSpy changed(&model, &ContactsModel::callbackContactChanged);

    qint64 id = 0;
    // The small photo is passed before the returned id and the big one after it. The hidden
    // contact keeps its id 2, yet the answer is 0, as for a new one.
    ASSERT_EQ(model.addRegisteredContactFullData({0, QStringLiteral("bob")}, QStringLiteral("Bob"),
                                                 QStringLiteral("Acme"), QByteArray("small"), id,
                                                 QByteArray("big")),
              0);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(changed.count(), 2);
    const _Contact& row = storage_->rows[2];
    EXPECT_EQ(row.name, QStringLiteral("Bob"));
    EXPECT_EQ(row.photo, QByteArray("small"));
    EXPECT_EQ(storage_->bigPhotos.value(2), QByteArray("big"));
    EXPECT_FALSE(row.hidden || row.found || row.lookupPending || row.needsUpdate);
    EXPECT_TRUE(row.nameFromCard && row.companyFromCard && row.photoFromCard);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestAddToContactList")), QList<QVariantList>{{hashOf("bob")}});
    const QList<QVariantList> saved = api_->calls.named(QStringLiteral("requestSaveContactVCard"));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().at(1).toList(),
              (QVariantList{QStringLiteral("Bob"), QStringLiteral("Acme"), QByteArray("small"), QVariantList()}));
    EXPECT_EQ(saved.first().at(2).toByteArray(), QByteArray("big"));
}

TEST_F(ContactsModelFixture, aFullDataContactAlreadyListedOnlyAsksForAnUpdate)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}});
    ContactsModel& model = start();
    goOnline();
    api_->calls.clear();
    storage_->calls.clear();
    qint64 id = 0;
    EXPECT_EQ(model.addRegisteredContactFullData({0, QStringLiteral("bob")}, QStringLiteral("X"), QString(), {}, id,
                                                 {}),
              1);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(api_->calls.names(), QStringList{QStringLiteral("requestUserVCard(login)")});
    EXPECT_TRUE(storage_->calls.isEmpty());
}

TEST_F(ContactsModelFixture, aNewFullDataContactWithoutPhotoWaitsForItsPublicCard)
{
    ContactsModel& model = start();
    goOnline();
    QSignalSpy added(&model, &ContactsModel::callbackContactAdded);
    qint64 id = 0;
    ASSERT_EQ(model.addRegisteredContactFullData({2, QStringLiteral("new@x.org")}, QStringLiteral("New"), QString(),
                                                 {}, id, {}),
              0);
    EXPECT_EQ(added.count(), 1);
    // Without a photo the contact is marked for an update, and as the client is online the public
    // card is asked for at once. The empty company leaves its card flag off.
    EXPECT_TRUE(storage_->rows[id].needsUpdate);
    EXPECT_TRUE(storage_->rows[id].nameFromCard);
    EXPECT_FALSE(storage_->rows[id].companyFromCard);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestUserVCard(login)")), 1);

    storage_->calls.failing.insert(QStringLiteral("addNewContact(credential)"));
    EXPECT_EQ(model.addRegisteredContactFullData({0, QStringLiteral("fails")}, QString(), QString(), {}, id, {}), 2);
}

TEST_F(ContactsModelFixture, aFoundContactIsShownUnblockedAndPutOnTheServersList)
{
    putContact(2, QStringLiteral("Found"), {{QStringLiteral("found")}});
    putContact(3, QStringLiteral("Listed"), {{QStringLiteral("listed")}});
    ContactsModel& model = start();
    // Found by a search in this session: hidden and found.
    storage_->rows[2].found = true;
    model.updateContactHidden(2, true, true);
    model.updateContactBlocked(2, true, true);
    QSignalSpy added(&model, &ContactsModel::callbackContactAdded);
    api_->calls.clear();

    EXPECT_EQ(model.addFoundContact(2), 0);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(api_->calls.names(),
              (QStringList{QStringLiteral("requestAddToContactList"), QStringLiteral("removeContactFromBlockList")}));
    const _Contact& row = storage_->rows[2];
    EXPECT_FALSE(row.found || row.hidden || row.blocked);

    api_->calls.clear();
    // Here 2 means a known contact that is not a search result, the own one included, and 1 an id
    // the model does not have.
    EXPECT_EQ(model.addFoundContact(3), 2);
    EXPECT_EQ(model.addFoundContact(kMyId), 2);
    EXPECT_EQ(model.addFoundContact(42), 1);
    EXPECT_TRUE(api_->calls.isEmpty());
}

TEST_F(ContactsModelFixture, predefinedContactsAreAddedOnceNamedForTheProduct)
{
    ContactsModel& model = start();
    model.addPredefinedContacts();
    EXPECT_EQ(storage_->rows.size(), 4);
    for (const _Contact& row : qAsConst(storage_->rows)) {
        if (row.id != kMyId) {
            EXPECT_EQ(row.company, QStringLiteral("Zorvek"));
            EXPECT_EQ(row.name, row.credentials.first().original);
        }
    }
    model.addPredefinedContacts();
    EXPECT_EQ(storage_->rows.size(), 4);
}

// Cards of temporary contacts come from the server: random and cut bytes
// never crash and give a contact only when the whole card was read.
TEST_F(ContactsModelFixture, randomTemporaryCardsGiveAContactOrTwo)
{
    ContactsModel& model = start();
    const QByteArray valid = contactsModelAddingCard(QStringLiteral("Name"), QStringLiteral("Company"), "photo");
    for (quint32 seed : {1u, 7u, 42u}) {
        std::mt19937 random(seed);
        for (int i = 0; i < 300; ++i) {
            QByteArray data;
            if (i % 3 == 0) {
                // The card has 1 + 12 + 18 + 9 = 40 bytes and the remainder is 0 to 39, so at
                // least one byte is missing and the answer has to be 2.
                data = valid.left(int(random() % quint32(valid.size())));
            } else {
                data = valid;
                // Four positions are drawn, some perhaps twice, and a changed letter or photo byte
                // still leaves a readable card. That is why both 0 and 2 are accepted for these.
                for (int flips = 0; flips < 4; ++flips)
                    data[int(random() % quint32(data.size()))] = char(random());
            }
            qint64 id = 0;
            const int result = model.addTemporaryContact(QByteArray(32, char(i)), data, id);
            ASSERT_TRUE(result == 0 || result == 2) << seed << " " << i;
            if (i % 3 == 0) {
                EXPECT_EQ(result, 2);
            }
        }
    }
}
