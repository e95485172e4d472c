/*
 * Follows a contact's card through ContactsModel: edits of name, company and photos, the
 * publishing of the own card and the fetching of big avatars. The cache and the storage may hold
 * different photos: an edit of a photo without saving changes the cache alone, publishing sends
 * what is cached, and the server's answer then decides. Success writes the cached images to the
 * storage, a failure reads the stored ones back, and a pending answer leaves both as they are. The
 * tests play the server by emitting the API's signals by hand, after the request they answer.
 */
#include "contactsmodelfixture.h"

#include <QSignalSpy>

using PublishResult = ContactsServerApiInterface::PublishMyVCardResult;

namespace {

// The argument list of one callbackContactChanged signal, for comparison with a spy's entry. The
// enum is wrapped by fromValue() because QVariant has no constructor for it.
QVariantList contactsModelCardsChanged(qint64 id, CoreApi::ContactChangedField field)
{
    return {id, QVariant::fromValue(field)};
}

}  // namespace

// --- names and photos ----------------------------------------------------------

TEST_F(ContactsModelFixture, aSavedCardIsSentEvenWhenNothingChanged)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}}).company = QStringLiteral("Acme");
    ContactsModel& model = start();
    QSignalSpy changed(&model, &ContactsModel::callbackContactChanged);

    // The last argument asks for the card to be sent. That happens even though name and company
    // equal the stored ones, while the signal and the nameFromCard flag depend on a real change.
    EXPECT_EQ(model.updateContactNameStrings(2, QStringLiteral("Bob"), QStringLiteral("Acme"), true), 0);
    EXPECT_EQ(changed.count(), 0);
    const QList<QVariantList> saved = api_->calls.named(QStringLiteral("requestSaveContactVCard"));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().at(0).toByteArray(), hashOf("bob"));
    // Name, company and photo, without credentials.
    EXPECT_EQ(saved.first().at(1).toList(),
              (QVariantList{QStringLiteral("Bob"), QStringLiteral("Acme"), QByteArray(), QVariantList()}));
    EXPECT_FALSE(storage_->rows[2].nameFromCard);
}

TEST_F(ContactsModelFixture, aChangedNameIsStoredMarkedAsTheUsersAndAnnouncedOnce)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}});
    ContactsModel& model = start();
    QSignalSpy changed(&model, &ContactsModel::callbackContactChanged);

    EXPECT_EQ(model.updateContactNameStrings(2, QStringLiteral("Robert"), QStringLiteral("Acme"), true), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0), contactsModelCardsChanged(2, CoreApi::ContactChangedField::NameOrCompany));
    EXPECT_EQ(storage_->rows[2].name, QStringLiteral("Robert"));
    EXPECT_TRUE(storage_->rows[2].nameFromCard);
    EXPECT_TRUE(storage_->rows[2].companyFromCard);

    // Without saveCard nothing goes to the server and no card flag is set.
    EXPECT_EQ(model.updateContactNameStrings(2, QStringLiteral("Rob"), QStringLiteral("Acme"), false), 0);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSaveContactVCard")), 1);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(model.updateContactNameStrings(42, QString(), QString(), true), 1);
}

TEST_F(ContactsModelFixture, aRefusedNameChangesNothing)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}});
    // The storage has to accept the change before the cache or the server gets it; otherwise the
    // model would show a name that is gone after the next start.
    storage_->calls.failing.insert(QStringLiteral("setContactNameAndCompany"));
    ContactsModel& model = start();
    EXPECT_EQ(model.updateContactNameStrings(2, QStringLiteral("Robert"), QString(), true), 2);
    QString name;
    model.getContactName(2, name);
    EXPECT_EQ(name, QStringLiteral("Bob"));
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSaveContactVCard")), 0);
}

TEST_F(ContactsModelFixture, theSamePhotoChangesNothingEvenWithNotify)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}}).photo = "photo";
    ContactsModel& model = start();
    QSignalSpy changed(&model, &ContactsModel::callbackContactChanged);
    // start() recorded calls too, so they are cleared. The equal photo has to be noticed before
    // anything is written, since no storage call at all is allowed below.
    storage_->calls.clear();

    EXPECT_EQ(model.updateContactPhoto(2, "photo", true, true), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(storage_->calls.isEmpty());

    EXPECT_EQ(model.updateContactPhoto(2, "new", true, true), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(storage_->rows[2].photo, QByteArray("new"));
    EXPECT_TRUE(storage_->rows[2].photoFromCard);

    // Without saveCard the change lives in the cache only.
    EXPECT_EQ(model.updateContactPhoto(2, "cached", false, false), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(storage_->rows[2].photo, QByteArray("new"));
    QByteArray photo;
    model.getContactPhoto(2, photo);
    EXPECT_EQ(photo, QByteArray("cached"));
}

TEST_F(ContactsModelFixture, aSavedBigAvatarIsStoredAndSentWithTheCredentials)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}}).photo = "small";
    ContactsModel& model = start();
    QSignalSpy changed(&model, &ContactsModel::callbackContactChanged);
    EXPECT_EQ(model.updateContactAvatarV2(2, "big", true, true), 0);
    EXPECT_EQ(storage_->bigPhotos.value(2), QByteArray("big"));
    const QList<QVariantList> saved = api_->calls.named(QStringLiteral("requestSaveContactVCard"));
    ASSERT_EQ(saved.size(), 1);
    // The fourth entry of the card is the list of credential hashes. It is filled when a big
    // avatar is saved and empty when a name is saved.
    EXPECT_EQ(saved.first().at(1).toList().at(3).toList(), QVariantList{hashOf("bob")});
    EXPECT_EQ(saved.first().at(2).toByteArray(), QByteArray("big"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.updateContactAvatarV2(42, "big", true, true), 1);
}

TEST_F(ContactsModelFixture, anAnonymousOrEmptyCredentialTextIsFilledIn)
{
    // Three credentials for three cases: the text Anonymous, an empty text and a real one. The
    // first two take the new text and are written to the storage, the third stays as it is, which
    // makes two storage updates.
    _Contact& contact = putContact(2, QStringLiteral("Bob"), {{QStringLiteral("Anonymous")}});
    contact.credentials.append(_ContactCredential{2, QByteArray(32, 'e'), QString(), 3, true});
    contact.credentials.append(_ContactCredential{2, QByteArray(32, 'k'), QStringLiteral("kept"), 0, true});
    ContactsModel& model = start();
    const QByteArray anonymousHash = hashOf("Anonymous");
    for (const QByteArray& hash : {anonymousHash, QByteArray(32, 'e')}) {
        bool changed = false;
        EXPECT_EQ(model.updateContactNameAnonymous(2, hash, QStringLiteral("real"), changed), 0);
        EXPECT_TRUE(changed);
    }
    bool changed = false;
    EXPECT_EQ(model.updateContactNameAnonymous(2, QByteArray(32, 'k'), QStringLiteral("real"), changed), 0);
    EXPECT_FALSE(changed);
    EXPECT_EQ(model.updateContactNameAnonymous(42, QByteArray(32, 'k'), QStringLiteral("real"), changed), 2);
    QList<CoreApi::Credential> credentials;
    model.getContactKnownCredentials(2, credentials);
    ASSERT_EQ(credentials.size(), 3);
    EXPECT_EQ(credentials.at(0).original, QStringLiteral("real"));
    EXPECT_EQ(credentials.at(1).original, QStringLiteral("real"));
    EXPECT_EQ(credentials.at(2).original, QStringLiteral("kept"));
    EXPECT_EQ(storage_->calls.count(QStringLiteral("updateContactCredential")), 2);
}

// --- the own card --------------------------------------------------------------

class ContactsModelPublishTest : public ContactsModelFixture
{
protected:
    // The base class has to run first, as it provides the storage and the own row filled in here.
    // Stored images begin with stored and published ones with new, so a check can tell which copy
    // it reads. Contacts 2 and 3 are there for the list of hashes, one open and one blocked.
    void SetUp() override
    {
        ContactsModelFixture::SetUp();
        _Contact& me = storage_->rows[kMyId];
        me.company = QStringLiteral("Home");
        me.photo = "stored-small";
        storage_->bigPhotos.insert(kMyId, "stored-big");
        putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}});
        putContact(3, QStringLiteral("Blocked"), {{QStringLiteral("blocked")}}).blocked = true;
    }

    // The own photos changed in the cache only, then published.
    void publishNewImages(ContactsModel& model)
    {
        // With both flags off the storage keeps its images and nothing is announced, so later
        // signals and writes come from the publishing alone.
        model.updateContactPhoto(kMyId, "new-small", false, false);
        model.updateContactAvatarV2(kMyId, "new-big", false, false);
        model.requestPublishContactV2(kMyId);
    }
};

TEST_F(ContactsModelPublishTest, theHashListLeavesOutBlockedContactsAndEndsWithTheOwnHash)
{
    ContactsModel& model = start();
    publishNewImages(model);
    const QList<QVariantList> published = api_->calls.named(QStringLiteral("publishMyVCard"));
    ASSERT_EQ(published.size(), 1);
    // The card carries the cached images although the storage still has the old ones, and its
    // credentials are the own hash.
    EXPECT_EQ(published.first().at(0).toList(),
              (QVariantList{QStringLiteral("Me"), QStringLiteral("Home"), QByteArray("new-small"),
                            QVariantList{hashOf("me")}}));
    EXPECT_EQ(published.first().at(1).toByteArray(), QByteArray("new-big"));
    const QVariantList hashes = published.first().at(2).toList();
    ASSERT_EQ(hashes.size(), 3);
    EXPECT_EQ(hashes.last().toByteArray(), hashOf("me"));
    EXPECT_TRUE(hashes.contains(hashOf("bob")));
    EXPECT_FALSE(hashes.contains(hashOf("blocked")));
    EXPECT_TRUE(fetching());
    EXPECT_EQ(dispatcher_->operation(), QStringLiteral("requestPublishContactV2"));
}

TEST_F(ContactsModelPublishTest, theStoredBigPhotoIsReadWhenTheCacheHasNone)
{
    ContactsModel& model = start();
    // No big photo has been cached since the start, so the publishing has to fetch it from the
    // storage.
    model.requestPublishContactV2(kMyId);
    const QList<QVariantList> published = api_->calls.named(QStringLiteral("publishMyVCard"));
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published.first().at(1).toByteArray(), QByteArray("stored-big"));
}

TEST_F(ContactsModelPublishTest, aNetworkErrorReloadsTheImagesFromTheStorage)
{
    ContactsModel& model = start();
    QSignalSpy results(&model, &ContactsModel::callbackPublishContactResult);
    QSignalSpy changed(&model, &ContactsModel::callbackContactChanged);
    QSignalSpy profile(&model, &ContactsModel::callbackMyProfileUpdated);
    publishNewImages(model);
    // The model handles the answer within the emit, so the checks can follow without running the
    // event loop.
    emit api_->callbackPublishMyVCardResult(PublishResult::NetworkError);

    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.at(0).at(0).value<CoreApi::PublishContactResult>(), CoreApi::PublishContactResult::NetworkError);
    QByteArray photo;
    // The new images were never stored, so reading the storage undoes them. Without that the user
    // would go on seeing a picture the server did not take.
    model.getContactPhoto(kMyId, photo);
    EXPECT_EQ(photo, QByteArray("stored-small"));
    model.getContactBigPhoto(kMyId, photo);
    EXPECT_EQ(photo, QByteArray("stored-big"));
    // Both images are put back, but that is announced as one change of the photo.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0), contactsModelCardsChanged(kMyId, CoreApi::ContactChangedField::Photo));
    EXPECT_EQ(profile.count(), 0);
    EXPECT_FALSE(fetching());
}

TEST_F(ContactsModelPublishTest, otherFailuresAreUnknownAndAlsoRestore)
{
    ContactsModel& model = start();
    QSignalSpy results(&model, &ContactsModel::callbackPublishContactResult);
    publishNewImages(model);
    emit api_->callbackPublishMyVCardResult(PublishResult::UnknownError);
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.at(0).at(0).value<CoreApi::PublishContactResult>(), CoreApi::PublishContactResult::UnknownError);
    QByteArray photo;
    model.getContactPhoto(kMyId, photo);
    EXPECT_EQ(photo, QByteArray("stored-small"));
}

TEST_F(ContactsModelPublishTest, successStoresThePublishedImages)
{
    ContactsModel& model = start();
    QSignalSpy results(&model, &ContactsModel::callbackPublishContactResult);
    QSignalSpy profile(&model, &ContactsModel::callbackMyProfileUpdated);
    publishNewImages(model);
    emit api_->callbackPublishMyVCardResult(PublishResult::Success);
    EXPECT_EQ(results.at(0).at(0).value<CoreApi::PublishContactResult>(), CoreApi::PublishContactResult::Ok);
    EXPECT_EQ(profile.count(), 1);
    // Until this answer the row still held the old image; the server's acceptance is what moves
    // the cached images into the storage.
    EXPECT_EQ(storage_->rows[kMyId].photo, QByteArray("new-small"));
    EXPECT_EQ(storage_->bigPhotos.value(kMyId), QByteArray("new-big"));
    EXPECT_FALSE(fetching());
}

TEST_F(ContactsModelPublishTest, pendingKeepsTheCachedImages)
{
    ContactsModel& model = start();
    QSignalSpy results(&model, &ContactsModel::callbackPublishContactResult);
    publishNewImages(model);
    // AlreadyInProgress is reported as Pending: nothing is decided yet, so the images are neither
    // written to the storage nor undone.
    emit api_->callbackPublishMyVCardResult(PublishResult::AlreadyInProgress);
    EXPECT_EQ(results.at(0).at(0).value<CoreApi::PublishContactResult>(), CoreApi::PublishContactResult::Pending);
    QByteArray photo;
    model.getContactPhoto(kMyId, photo);
    EXPECT_EQ(photo, QByteArray("new-small"));
    EXPECT_EQ(storage_->rows[kMyId].photo, QByteArray("stored-small"));
}

TEST_F(ContactsModelPublishTest, anUnknownContactIsAnUnknownErrorWithoutARequest)
{
    ContactsModel& model = start();
    QSignalSpy results(&model, &ContactsModel::callbackPublishContactResult);
    // The result comes at once from the model, which must not start fetching here: with no request
    // there would be no answer to end it.
    model.requestPublishContactV2(42);
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.at(0).at(0).value<CoreApi::PublishContactResult>(), CoreApi::PublishContactResult::UnknownError);
    EXPECT_EQ(api_->calls.count(QStringLiteral("publishMyVCard")), 0);
    EXPECT_FALSE(fetching());
}

// --- avatars -------------------------------------------------------------------

TEST_F(ContactsModelFixture, aPublicAvatarIsStoredAndAnnouncedOnlyBesideASmallPhoto)
{
    // The two contacts differ in the small photo. A big one is stored for both, but it is
    // announced just for contact 2, which has a small photo already.
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}}).photo = "small";
    putContact(3, QStringLiteral("Carol"), {{QStringLiteral("carol")}});
    ContactsModel& model = start();
    QSignalSpy changed(&model, &ContactsModel::callbackContactChanged);

    model.requestContactAvatar(2);
    // Repeated while the first request is open, so it is dropped: three calls lead to two
    // requests.
    model.requestContactAvatar(2);
    model.requestContactAvatar(3);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestUserAvatar(hash)")),
              (QList<QVariantList>{{hashOf("bob")}, {hashOf("carol")}}));
    EXPECT_TRUE(fetching());
    EXPECT_EQ(dispatcher_->operation(), QStringLiteral("requestContactAvatar"));

    // Answered in the reverse order of the requests: the hash tells which contact is meant, and
    // fetching goes on until the last open avatar is answered.
    emit api_->callbackGetUserAvatarResult(hashOf("carol"), ContactsServerApiInterface::Success, "carol-big");
    EXPECT_EQ(storage_->bigPhotos.value(3), QByteArray("carol-big"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(fetching());
    emit api_->callbackGetUserAvatarResult(hashOf("bob"), ContactsServerApiInterface::Success, "bob-big");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0), contactsModelCardsChanged(2, CoreApi::ContactChangedField::Photo));
    EXPECT_FALSE(fetching());
    // The cached big photo is left alone: the next read finds the stored one.
    QByteArray photo;
    EXPECT_EQ(model.getContactBigPhoto(2, photo), 0);
    EXPECT_EQ(photo, QByteArray("bob-big"));
}

TEST_F(ContactsModelFixture, anAvatarIsNotAskedForWithoutARegisteredCredential)
{
    // The flag false makes the login unregistered. Neither this contact nor the unknown 42 may
    // start a request or the fetching state.
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob"), 0, false}});
    ContactsModel& model = start();
    model.requestContactAvatar(2);
    model.requestContactAvatar(42);
    EXPECT_TRUE(api_->calls.isEmpty());
    EXPECT_FALSE(fetching());
}

TEST_F(ContactsModelFixture, aFailedAvatarIsOnlyLogged)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}}).photo = "small";
    ContactsModel& model = start();
    QSignalSpy changed(&model, &ContactsModel::callbackContactChanged);
    model.requestContactAvatar(2);
    // The bytes of a failed answer are ignored, but the answer still has to end the fetching state
    // or it would stay on.
    emit api_->callbackGetUserAvatarResult(hashOf("bob"), ContactsServerApiInterface::NetworkError, "x");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(storage_->bigPhotos.contains(2));
    EXPECT_FALSE(fetching());
}

TEST_F(ContactsModelFixture, theAvatarOfASavedCardComesFromTheContactsCard)
{
    _Contact& bob = putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}});
    bob.photo = "small";
    // This flag selects the source: with it the avatar is asked for from the saved contact card,
    // without it from the user's public one.
    bob.photoFromCard = true;
    ContactsModel& model = start();
    QSignalSpy changed(&model, &ContactsModel::callbackContactChanged);
    model.requestContactAvatar(2);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestGetContactAvatar")), QList<QVariantList>{{hashOf("bob")}});
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestUserAvatar(hash)")), 0);

    emit api_->callbackGetContactAvatarResult(hashOf("bob"), ContactsServerApiInterface::Success, "card-big");
    EXPECT_EQ(changed.count(), 0);  // queued
    // Unlike the public avatar's answer, this one is finished through the event loop, so the
    // signal needs the queued events to run.
    drainEvents();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(storage_->bigPhotos.value(2), QByteArray("card-big"));
    // Replaces the stored photo behind the model's back. Reading card-big afterwards shows that
    // this answer also filled the cache; a read from the storage would give the replaced bytes.
    storage_->bigPhotos.insert(2, "other");
    QByteArray photo;
    model.getContactBigPhoto(2, photo);
    EXPECT_EQ(photo, QByteArray("card-big"));
    EXPECT_FALSE(fetching());
}
