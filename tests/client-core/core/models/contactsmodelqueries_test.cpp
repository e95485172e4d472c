/*
 * Exercises the read side of ContactsModel: getters for one contact, conversions between ids and
 * hashes, and the functions that build lists. A test first puts rows into the fixture's storage
 * and then calls start(), which hands back a running model that has loaded them. Rows put in later
 * are followed by deInitialize() and initialize() so that the model reads them too. The getters
 * with an out argument return 0 on success and another code otherwise, so the tests check both the
 * code and what was written.
 */
#include "contactsmodelfixture.h"

#include <QSignalSpy>

#include <string>

// --- per-contact getters -------------------------------------------------------

TEST_F(ContactsModelFixture, anUnknownIdAnswersOneAndLeavesTheOutArgument)
{
    ContactsModel& model = start();
    // Each out argument starts with a value that a default-constructed one would not have, so a
    // getter that cleared it before finding out that 42 is unknown would be caught by the checks
    // after the calls.
    QString text = QStringLiteral("kept");
    QByteArray bytes("kept");
    bool flag = true;
    QDateTime date = QDateTime::fromMSecsSinceEpoch(5);
    CoreApi::ContactInfo info;
    info.name = QStringLiteral("kept");
    EXPECT_EQ(model.getContactName(42, text), 1);
    EXPECT_EQ(model.getContactDisplayName(42, text), 1);
    EXPECT_EQ(model.getContactPhoto(42, bytes), 1);
    EXPECT_EQ(model.getContactBigPhoto(42, bytes), 1);
    EXPECT_EQ(model.getContactHash(42, bytes), 1);
    EXPECT_EQ(model.isContactBlocked(42, flag), 1);
    EXPECT_EQ(model.inContactsList(42, flag), 1);
    EXPECT_EQ(model.getContactLastRegisteredQuery(42, date), 1);
    EXPECT_EQ(model.getContactInfo(42, info), 1);
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_EQ(bytes, QByteArray("kept"));
    EXPECT_TRUE(flag);
    EXPECT_EQ(date.toMSecsSinceEpoch(), 5);
    EXPECT_EQ(info.name, QStringLiteral("kept"));
}

TEST_F(ContactsModelFixture, theDisplayNameFallsBackToTheFirstCredentialText)
{
    _Contact& hashOnly = putContact(2, QString(), {});
    // This credential has a 32-byte hash but no text, so contact 2 has nothing that could serve as
    // a display name.
    hashOnly.credentials.append(_ContactCredential{2, QByteArray(32, 'x'), QString(), 3, true});
    // The first credential is unregistered and the second is registered. The display name comes
    // from the first, "carol", while the hash further down comes from the second, so the two
    // getters may answer from different credentials.
    putContact(3, QString(), {{QStringLiteral("carol"), 0, false}, {QStringLiteral("c@x.org"), 2}});
    putContact(4, QString(), {});
    ContactsModel& model = start();

    QString name;
    ASSERT_EQ(model.getContactDisplayName(3, name), 0);
    EXPECT_EQ(name, QStringLiteral("carol"));
    // A credential without text and no credential at all end the same way: the call still succeeds
    // with 0, but the name is empty and the contact is marked unknown.
    for (qint64 id : {2, 4}) {
        CoreApi::ContactInfo info;
        ASSERT_EQ(model.getContactInfo(id, info), 0);
        EXPECT_TRUE(info.displayName.isEmpty());
        EXPECT_EQ(info.isUnknown, 1) << id;
    }
    // The hash of the first registered credential; 2 when none is registered.
    QByteArray hash;
    ASSERT_EQ(model.getContactHash(3, hash), 0);
    EXPECT_EQ(hash, hashOf("c@x.org"));
    // The row goes straight into the storage, so the model has to be closed and initialised again
    // to load it. Its one credential is unregistered, which gives code 2 and leaves the argument
    // alone; code 1 is for an id that is not known.
    putContact(5, QStringLiteral("Five"), {{QStringLiteral("five"), 0, false}});
    model.deInitialize();
    ASSERT_TRUE(model.initialize());
    hash = "kept";
    EXPECT_EQ(model.getContactHash(5, hash), 2);
    EXPECT_EQ(hash, QByteArray("kept"));
}

TEST_F(ContactsModelFixture, contactInfoCarriesTheCachedFieldsAndCredentialsInOrder)
{
    // The fields are set through the returned reference before start(), because the model takes
    // its copy of the rows when it is initialised.
    _Contact& bob = putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}, {QStringLiteral("+7916"), 1}});
    bob.company = QStringLiteral("Acme");
    bob.favorites = true;
    bob.invited = true;
    bob.authorized = true;
    ContactsModel& model = start();
    CoreApi::ContactInfo info;
    ASSERT_EQ(model.getContactInfo(2, info), 0);
    EXPECT_EQ(info.contactId, 2);
    EXPECT_EQ(info.isUnknown, 0);
    EXPECT_EQ(info.displayName, QStringLiteral("Bob"));
    EXPECT_EQ(info.company, QStringLiteral("Acme"));
    ASSERT_EQ(info.credentials.size(), 2);
    EXPECT_EQ(info.credentials.at(1).type, 1);
    EXPECT_EQ(info.credentials.at(1).original, QStringLiteral("+7916"));
    EXPECT_TRUE(info.registered && info.authorized && info.favorites && info.invited);
    // This flag was never set above, so it has to come back false while the other four are true.
    EXPECT_FALSE(info.blocked);
}

struct ContactsModelBigPhotoCase
{
    // Becomes the suffix of the test's name, so it has to be unique in the table and made of
    // characters GoogleTest accepts there.
    const char* name;
    // The photo in the contact's row. The next two fields are the big photo given to the running
    // model and the one put into the storage; an empty value means that step is skipped.
    QByteArray small;
    QByteArray cachedBig;
    QByteArray storedBig;
    // The code expected from getContactBigPhoto(), followed by the bytes it should leave in the
    // out argument.
    int result;
    QByteArray written;
};

class ContactsModelBigPhotoTest : public ContactsModelFixture,
                                  public ::testing::WithParamInterface<ContactsModelBigPhotoCase>
{
};

TEST_P(ContactsModelBigPhotoTest, answersFromTheCacheTheStorageOrTheSmallPhoto)
{
    const ContactsModelBigPhotoCase c = GetParam();
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}}).photo = c.small;
    // An empty value adds no entry, so the storage then has no big photo for the contact at all,
    // not an empty one.
    if (!c.storedBig.isEmpty())
        storage_->bigPhotos.insert(2, c.storedBig);
    ContactsModel& model = start();
    // The cached photo is set through the model itself, which is why this has to come after
    // start().
    if (!c.cachedBig.isEmpty())
        model.updateContactAvatarV2(2, c.cachedBig, false, false);

    // A filled start value shows that the getter really writes an empty array in the NoSmallPhoto
    // case.
    QByteArray photo("unset");
    EXPECT_EQ(model.getContactBigPhoto(2, photo), c.result);
    EXPECT_EQ(photo, c.written);
    // A big photo read from the storage is not kept in the cache.
    if (c.written == c.storedBig && !c.written.isEmpty()) {
        // The entry is changed behind the model's back: had the first read been cached, the second
        // would still answer "stored". Only the StoredBig case gets here, as it alone expects the
        // bytes that were put into the storage.
        storage_->bigPhotos.insert(2, "changed");
        model.getContactBigPhoto(2, photo);
        EXPECT_EQ(photo, QByteArray("changed"));
    }
}

// The cases show the order of choice. A cached big photo wins; without a small photo the answer is
// 0 and empty even though the storage holds "stored"; then the stored photo is used; and with no
// big photo anywhere the small one is given with code 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContactsModelBigPhotoTest,
    ::testing::Values(ContactsModelBigPhotoCase{"CachedBig", "small", "big", "", 0, "big"},
                      ContactsModelBigPhotoCase{"NoSmallPhoto", "", "", "stored", 0, ""},
                      ContactsModelBigPhotoCase{"StoredBig", "small", "", "stored", 0, "stored"},
                      ContactsModelBigPhotoCase{"NoBigAnywhere", "small", "", "", 3, "small"}),
    [](const ::testing::TestParamInfo<ContactsModelBigPhotoCase>& info) { return std::string(info.param.name); });

TEST_F(ContactsModelFixture, rememberedBigPhotosAreTakenAsTheGetterAnswers)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}}).photo = "small";
    ContactsModel& model = start();
    // Contact 2 has only a small photo, and remembering it must not turn that into a cached big
    // one, or the getter would answer 0 instead of 3. The unknown id 42 must not disturb this
    // either.
    model.rememberContactBigPhoto(2);
    model.rememberContactBigPhoto(42);
    QByteArray photo;
    EXPECT_EQ(model.getContactBigPhoto(2, photo), 3);
}

// --- conversions ---------------------------------------------------------------

TEST_F(ContactsModelFixture, anUnknownHashBecomesOneHiddenNotLoadedContact)
{
    ContactsModel& model = start();
    const QByteArray hash(32, 'u');
    const qint64 id = model.getContactIdByHash(hash);
    ASSERT_GT(id, 0);
    EXPECT_EQ(model.getContactIdByHash(hash), id);
    // The hash is already known from the first call, so the same id comes back and the name given
    // here is ignored, as the check on the name below shows.
    EXPECT_EQ(model.getContactIdByHashWithName(hash, QStringLiteral("Other"), QString()), id);
    QString name;
    ASSERT_EQ(model.getContactName(id, name), 0);
    EXPECT_EQ(name, ContactsModel::kNotLoadedName);
    bool hidden = false;
    bool pending = false;
    // The flag comes back true for this contact although getContactsList() leaves it out, so read
    // it as "hidden" and not as "listed".
    model.inContactsList(id, hidden);
    model.isContactLookupPending(id, pending);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(pending);
    // The placeholder name is written to the storage as well, so it is there when the rows are
    // loaded again.
    EXPECT_EQ(storage_->rows[id].name, ContactsModel::kNotLoadedName);
    EXPECT_EQ(model.getHashByContactId(id), hash);
    QList<qint64> listed;
    model.getContactsList(listed);
    EXPECT_FALSE(listed.contains(id));
}

TEST_F(ContactsModelFixture, aStorageRefusalGivesNoIdForAnUnknownHash)
{
    // Makes the storage call that adds a contact for a bare hash fail. Both conversions then
    // answer 0, which cannot be mistaken for a contact because a new id is expected to be above 0.
    storage_->calls.failing.insert(QStringLiteral("addNewContactWithCredentialHashOnly"));
    ContactsModel& model = start();
    EXPECT_EQ(model.getContactIdByHash(QByteArray(32, 'u')), 0);
    EXPECT_EQ(model.getContactIdByHashWithName(QByteArray(32, 'u'), QStringLiteral("N"), QString()), 0);
}

TEST_F(ContactsModelFixture, aHashWithANameIsAddedNamedAndNoLongerPending)
{
    ContactsModel& model = start();
    const qint64 id = model.getContactIdByHashWithName(QByteArray(32, 'n'), QStringLiteral("Nick"),
                                                       QStringLiteral("Co"));
    ASSERT_GT(id, 0);
    QString name;
    model.getContactName(id, name);
    EXPECT_EQ(name, QStringLiteral("Nick"));
    // Starts as true, so the check passes only if the getter writes false. The row in the storage
    // must agree with the model.
    bool pending = true;
    model.isContactLookupPending(id, pending);
    EXPECT_FALSE(pending);
    EXPECT_FALSE(storage_->rows[id].lookupPending);
    EXPECT_EQ(storage_->rows[id].company, QStringLiteral("Co"));
}

TEST_F(ContactsModelFixture, theIdAndNameByHashNeverAddsAContact)
{
    putContact(2, QString(), {{QStringLiteral("bob")}});
    ContactsModel& model = start();
    // The row has no name, so the login text "bob" is used, as in the display name getter.
    const ContactIdAndName known = model.getContactIdAndNameByHash(hashOf("bob"));
    EXPECT_EQ(known.contactId, 2);
    EXPECT_EQ(known.displayName, QStringLiteral("bob"));
    const ContactIdAndName unknown = model.getContactIdAndNameByHash(QByteArray(32, 'u'));
    EXPECT_EQ(unknown.contactId, 0);
    EXPECT_TRUE(unknown.displayName.isEmpty());
    // This is the difference from getContactIdByHash(), which adds a contact for an unknown hash.
    // Here the answer is id 0 with an empty name, and the storage is not asked to add anything.
    EXPECT_EQ(storage_->calls.count(QStringLiteral("addNewContactWithCredentialHashOnly")), 0);
    EXPECT_FALSE(model.isContactBlockedByHash(QByteArray(32, 'u')));
}

TEST_F(ContactsModelFixture, theOwnIdentityComesFromTheAccount)
{
    // Two credentials make the choice visible: the own hash has to be that of "me", not of "me2".
    putContact(kMyId, QStringLiteral("Me"), {{QStringLiteral("me")}, {QStringLiteral("me2")}});
    ContactsModel& model = start();
    EXPECT_EQ(model.getMyContactId(), kMyId);
    EXPECT_EQ(model.getMyHash(), hashOf("me"));
    EXPECT_EQ(model.getMyDeviceHash(), 77);
}

TEST_F(ContactsModelFixture, aContactWithoutCredentialsHasNoHashAndIsReported)
{
    putContact(2, QStringLiteral("Nobody"), {});
    ContactsModel& model = start();
    // A known contact without credentials and an id that does not exist are treated alike: an
    // empty hash and the same message. GoogleTest allows one capture of stderr at a time, so each
    // round ends its own before the next begins.
    for (qint64 id : {2, 42}) {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(model.getHashByContactId(id).isEmpty());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Could not find a registered contact"), std::string::npos) << err;
    }
}

TEST_F(ContactsModelFixture, findByHashChecksEachEngagedConditionExceptForTheOwnContact)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}}).authorized = true;
    // The own contact is hidden on purpose, so that a filter asking for contacts that are not
    // hidden would reject it if the conditions applied to it.
    storage_->rows[kMyId].hidden = true;
    ContactsModel& model = start();

    // Fields left unset are not checked, so at first the hash alone decides. The same filter
    // object is changed step by step, and each search also uses the conditions set before it.
    ContactHashFilter filter;
    filter.hash = hashOf("bob");
    EXPECT_EQ(model.findContactIdByHash(filter).value_or(0), 2);
    filter.authorized = true;
    filter.hidden = false;
    EXPECT_EQ(model.findContactIdByHash(filter).value_or(0), 2);
    // Bob still fits the other two conditions but is not waiting for a lookup, and one mismatch is
    // enough for no result. The empty braces below take the condition out again.
    filter.lookupPending = true;
    EXPECT_FALSE(model.findContactIdByHash(filter).has_value());
    filter.lookupPending = {};
    filter.hidden = true;
    EXPECT_FALSE(model.findContactIdByHash(filter).has_value());

    // The filter asks for a contact that is not hidden, yet the hidden own contact is found,
    // because for it the hash is enough.
    filter.hash = hashOf("me");
    filter.hidden = false;
    filter.authorized = true;
    EXPECT_EQ(model.findContactIdByHash(filter).value_or(0), kMyId);
    filter.hash = QByteArray(32, 'u');
    EXPECT_FALSE(model.findContactIdByHash(filter).has_value());
}

TEST_F(ContactsModelFixture, aMaskedHashIsTheLoginHashXoredWithTheSaltTwice)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}});
    account_->setSessionSalt(0x0102030405060708LL);
    ContactsModel& model = start();

    // The salt's eight bytes, lowest first: 0x0102030405060708 is applied as 08, 07 and so on to
    // 01. Byte 0 of the hash is XORed with 08, byte 7 with 01, and byte 8 with 08 again. A
    // different byte order would give a hash that matches no contact.
    const QByteArray salt = QByteArray::fromHex("0807060504030201");
    QByteArray masked = hashOf("bob");
    for (int i = 0; i < masked.size(); ++i)
        masked[i] = char(masked.at(i) ^ salt.at(i % 8));
    qint64 id = 0;
    ASSERT_EQ(model.getContactIdByMaskedHash(masked, id), 0);
    EXPECT_EQ(id, 2);
    // A marker that the three failing calls must leave in place: an unmasked hash, one byte too
    // few and one byte too many all answer 1.
    id = 7;
    EXPECT_EQ(model.getContactIdByMaskedHash(hashOf("bob"), id), 1);
    EXPECT_EQ(model.getContactIdByMaskedHash(masked.left(31), id), 1);
    EXPECT_EQ(model.getContactIdByMaskedHash(masked + "x", id), 1);
    EXPECT_EQ(id, 7);
}

// --- lists ---------------------------------------------------------------------

class ContactsModelListsTest : public ContactsModelFixture
{
protected:
    // Only contacts 2, 3 and 4 may be listed: 5 is hidden, 6 is blocked and 7 is both. The
    // lower-case "alice" is there to show whether sorting takes note of case. The model is not
    // started here, so a test can still change rows before it calls start().
    void SetUp() override
    {
        ContactsModelFixture::SetUp();
        putContact(2, QStringLiteral("Bob"), {{QStringLiteral("+79161234567"), 1}});
        putContact(3, QStringLiteral("alice"), {{QStringLiteral("alice")}}).company = QStringLiteral("Acme");
        putContact(4, QStringLiteral("Carol"), {{QStringLiteral("carol")}});
        putContact(5, QStringLiteral("Hidden"), {{QStringLiteral("hidden")}}).hidden = true;
        putContact(6, QStringLiteral("Blocked"), {{QStringLiteral("blocked")}}).blocked = true;
        _Contact& both = putContact(7, QStringLiteral("HiddenBlocked"), {{QStringLiteral("hb")}});
        both.hidden = true;
        both.blocked = true;
        // With the own contact hidden too, the expected lists name only contacts added above.
        storage_->rows[kMyId].hidden = true;
    }

    // Orders by id, not by name, for lists whose order the tests do not rely on. It works on a
    // copy, so the caller's list stays as it was.
    static QList<qint64> sorted(QList<qint64> ids)
    {
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(ContactsModelListsTest, hiddenAndBlockedContactsAreNeverListed)
{
    ContactsModel& model = start();
    QList<qint64> all;
    QList<qint64> filtered;
    QList<qint64> sortedList;
    model.getContactsList(all);
    model.getContactsListFiltered(QString(), filtered);
    model.getContactsListSorted(sortedList, CoreApi::SortingOrder::Ascending, QString());
    const QList<qint64> expected{2, 3, 4};
    EXPECT_EQ(sorted(all), expected);
    EXPECT_EQ(sorted(filtered), expected);
    // The order is alice, Bob, Carol. A comparison that heeded case would put the lower-case
    // "alice" last.
    EXPECT_EQ(sortedList, (QList<qint64>{3, 2, 4}));
}

TEST_F(ContactsModelListsTest, thePlainFilteredListMatchesTheFirstPhoneByTheNormalisedFilterOnly)
{
    ContactsModel& model = start();
    QList<qint64> filtered;
    QList<qint64> sortedList;
    // Typed as "8 916", the filter has to be normalised before it can match +79161234567. The
    // sorted list uses the text as typed, which occurs nowhere in that number, so it stays empty.
    model.getContactsListFiltered(QStringLiteral("8 916"), filtered);
    model.getContactsListSorted(sortedList, CoreApi::SortingOrder::Ascending, QStringLiteral("8 916"));
    EXPECT_EQ(filtered, QList<qint64>{2});
    EXPECT_TRUE(sortedList.isEmpty());

    // The sorted list compares every phone credential with the raw filter.
    sortedList.clear();
    model.getContactsListSorted(sortedList, CoreApi::SortingOrder::Ascending, QStringLiteral("+7916"));
    EXPECT_EQ(sortedList, QList<qint64>{2});
}

TEST_F(ContactsModelListsTest, filtersIgnoreCaseOnNamesAndCompanies)
{
    ContactsModel& model = start();
    QList<qint64> filtered;
    model.getContactsListFiltered(QStringLiteral("ACME"), filtered);
    EXPECT_EQ(filtered, QList<qint64>{3});
    filtered.clear();
    model.getContactsListFiltered(QStringLiteral("cAr"), filtered);
    EXPECT_EQ(filtered, QList<qint64>{4});
    QList<qint64> sortedList;
    // The letter occurs inside Bob and Carol, so a match need not be at the start. "Blocked"
    // contains it too, but blocked contacts are left out before the filter can matter.
    model.getContactsListSorted(sortedList, CoreApi::SortingOrder::Descending, QStringLiteral("O"));
    EXPECT_EQ(sortedList, (QList<qint64>{4, 2}));
}

TEST_F(ContactsModelListsTest, sortingTakesInWhatTheListHeldAndReversesForDescending)
{
    ContactsModel& model = start();
    // The call adds to the list it is given and then sorts the whole, so 42 stays in the result. A
    // caller that wants only the model's contacts has to pass an empty list, as the descending
    // call does.
    QList<qint64> ascending{42};
    model.getContactsListSorted(ascending, CoreApi::SortingOrder::Ascending, QString());
    // An id not cached sorts by an empty name.
    EXPECT_EQ(ascending, (QList<qint64>{42, 3, 2, 4}));
    QList<qint64> descending;
    model.getContactsListSorted(descending, CoreApi::SortingOrder::Descending, QString());
    EXPECT_EQ(descending, (QList<qint64>{4, 2, 3}));
}

TEST_F(ContactsModelListsTest, theBlockedListHoldsHiddenBlockedContactsAndAsksTheServer)
{
    ContactsModel& model = start();
    QList<qint64> blocked;
    // The list is filled before the call returns, from contacts the model already holds, and
    // includes the hidden contact 7 that the other lists leave out. The request to the server goes
    // out as well; its callback is not exercised here.
    model.requestBlockedContactsList(blocked, [](const QList<qint64>&) {});
    EXPECT_EQ(sorted(blocked), (QList<qint64>{6, 7}));
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestBlockedContactsList")), QList<QVariantList>{{0ULL}});
}
