/*
 * Checks how the contact storage writes single columns of a contact and of its credentials,
 * against the raw tables. Most checks call a setter and read the column back through SQL, so a
 * wrong column or bit shows even where the storage's own reader would hide it; loadAllContacts
 * then covers the way back into _Contact. Tests open their own storage with start(), add one
 * contact and work on the id they get back. The steps within a test build on each other, since the
 * row keeps what earlier steps wrote.
 */
#include "contactstestsupport.h"

#include <functional>

namespace {

using CoreApi::Credential;
using ContactFieldsTest = ContactsDbTest;

TEST_F(ContactFieldsTest, HiddenBitsChangeOneBitEach)
{
    auto storage = start();
    qint64 id = 0;
    // A contact added by hash alone starts with the value 3, that is with bits 1 and 2 set. The
    // steps below count from there.
    ASSERT_TRUE(storage->addNewContactWithCredentialHashOnly(QByteArray(32, 'h'), id));
    // Runs the query afresh at each call, so it sees what the last setter stored and not a
    // remembered value.
    const auto hidden = [&]() {
        return scalar(QStringLiteral("SELECT hiddenInContactList FROM Contacts WHERE id=%1").arg(id)).toLongLong();
    };
    ASSERT_EQ(hidden(), 3);
    using Setter = bool (LocalContactsStorage::*)(qint64, bool);
    struct Step
    {
        Setter setter;
        bool set;
        qint64 expected;
    };
    // Each expected value follows from the one before: 3 with bit 4 set is 7, and 7 without bit 1
    // is 6. The third step clears a bit that is already clear and must stay at 6, which a setter
    // that toggles or subtracts would fail. At 62 the bits 2 to 32 are set together, then they go
    // one by one down to 0.
    const Step steps[] = {
        {&LocalContactsStorage::setContactHiddenBit4, true, 7},   {&LocalContactsStorage::setContactHiddenBit1, false, 6},
        {&LocalContactsStorage::setContactHiddenBit1, false, 6},  {&LocalContactsStorage::setContactHiddenBit8, true, 14},
        {&LocalContactsStorage::setContactHiddenBit16, true, 30}, {&LocalContactsStorage::setContactHiddenBit32, true, 62},
        {&LocalContactsStorage::setContactHiddenBit2, false, 60}, {&LocalContactsStorage::setContactHiddenBit16, false, 44},
        {&LocalContactsStorage::setContactHiddenBit32, false, 12}, {&LocalContactsStorage::setContactHiddenBit8, false, 4},
        {&LocalContactsStorage::setContactHiddenBit4, false, 0},
    };
    // By reference: GCC 12's bounds check of steps[i] around a call through
    // a member pointer checks a wrong index (ASan+UBSan build).
    int i = 0;
    for (const Step& step : steps) {
        // The brackets around the member pointer expression are needed, since a call binds tighter
        // than the .* operator.
        EXPECT_TRUE(((*storage).*step.setter)(id, step.set)) << i;
        EXPECT_EQ(hidden(), step.expected) << i;
        ++i;
    }
    // A value with bits beyond the six keeps them.
    sql(QStringLiteral("UPDATE Contacts SET hiddenInContactList=256 WHERE id=%1").arg(id));
    EXPECT_TRUE(storage->setContactHiddenBit2(id, true));
    EXPECT_EQ(hidden(), 258);
    EXPECT_TRUE(storage->setContactHiddenBit2(id, false));
    EXPECT_EQ(hidden(), 256);

    // 45 is 32 + 8 + 4 + 1, with bits 2 and 16 clear. The fields below stand in rising bit order,
    // so lookupPending and companyFromCard are the two expected to be false.
    sql(QStringLiteral("UPDATE Contacts SET hiddenInContactList=45 WHERE id=%1").arg(id));
    QList<_Contact> contacts;
    ASSERT_TRUE(storage->loadAllContacts(contacts));
    const _Contact& c = contacts.at(0);
    EXPECT_EQ(std::vector<bool>({c.hidden, c.lookupPending, c.needsUpdate, c.nameFromCard, c.companyFromCard,
                                 c.photoFromCard}),
              std::vector<bool>({true, false, true, true, false, true}));
}

TEST_F(ContactFieldsTest, FlagSettersWriteTheirColumn)
{
    auto storage = start();
    qint64 id = 0;
    ASSERT_TRUE(storage->addNewContact(Credential{0, QStringLiteral("flags")}, "F", "", {}, id));
    using Setter = bool (LocalContactsStorage::*)(qint64, bool);
    // Pairs each setter with the column it has to change. A setter that wrote to another column
    // would leave its own unchanged and fail in the run below.
    const std::vector<std::pair<Setter, const char*>> setters = {
        {&LocalContactsStorage::setContactAuthorized, "authorized"},
        {&LocalContactsStorage::setContactBlocked, "blocked"},
        {&LocalContactsStorage::setContactFavorite, "favorites"},
        {&LocalContactsStorage::setContactInvited, "invited"},
        {&LocalContactsStorage::setContactFound, "found"},
    };
    for (const auto& setter : setters) {
        const QString column = QString::fromLatin1(setter.second);
        // Going through false shows that the setter also clears. The run ends on true, because the
        // loaded contact is expected to have all five flags set.
        for (bool value : {true, false, true}) {
            EXPECT_TRUE(((*storage).*setter.first)(id, value)) << setter.second;
            // The column name goes in as text because SQL can bind values but not identifiers.
            EXPECT_EQ(scalar(QStringLiteral("SELECT %1 FROM Contacts WHERE id=%2").arg(column).arg(id)).toInt(),
                      value ? 1 : 0)
                << setter.second;
        }
    }
    QList<_Contact> contacts;
    ASSERT_TRUE(storage->loadAllContacts(contacts));
    EXPECT_TRUE(contacts[0].authorized && contacts[0].blocked && contacts[0].favorites && contacts[0].invited &&
                contacts[0].found);
    // No contact has this id. An update that matches no row still counts as success, so true does
    // not prove that the contact exists.
    EXPECT_TRUE(storage->setContactBlocked(999, true));

    ASSERT_TRUE(storage->setContactNameAndCompany(id, QStringLiteral("Name"), QStringLiteral("Co")));
    ASSERT_TRUE(storage->setContactPhoto(id, QByteArray("ph")));
    // The columns of a row come joined with | and the photo as hex, so the bytes "ph" read 7068.
    EXPECT_EQ(rows(QStringLiteral("SELECT name, company, photo FROM Contacts")),
              QStringList{QStringLiteral("Name|Co|") + QString::fromLatin1(QByteArray("ph").toHex())});

    // The stored time is first put ahead of the storage's clock, 1800000000000 against
    // 1700000000456. The setter has to write the current time although it is the smaller one, and
    // the 456 at the end shows that milliseconds survive.
    storage->nowMSecs = 1700000000456;
    sql(QStringLiteral("UPDATE Contacts SET lastRegisteredQuery=1800000000000"));
    ASSERT_TRUE(storage->setContactLastRegisteredQuery(id));
    EXPECT_EQ(scalar(QStringLiteral("SELECT lastRegisteredQuery FROM Contacts")).toLongLong(), 1700000000456);
    // Emptied so that index 0 surely belongs to the second load.
    contacts.clear();
    ASSERT_TRUE(storage->loadAllContacts(contacts));
    EXPECT_EQ(contacts[0].lastRegisteredQuery.toMSecsSinceEpoch(), 1700000000456);
}

TEST_F(ContactFieldsTest, RegisteredFlagsOfCredentials)
{
    auto storage = start();
    qint64 id = 0;
    ASSERT_TRUE(storage->addNewContact(QList<Credential>{{1, QStringLiteral("+1")}, {1, QStringLiteral("+2")}}, id));
    // Goes by the hash of one credential, so "+1" of the same contact stays at 0.
    ASSERT_TRUE(storage->setCredentialRegistered(LocalContactsStorage::credentialHash(QStringLiteral("+2")), true));
    EXPECT_EQ(rows(QStringLiteral("SELECT original, registered FROM ContactCredentials ORDER BY original")),
              (QStringList{QStringLiteral("+1|0"), QStringLiteral("+2|1")}));
    // Goes by the contact id and so reaches both credentials, including the one already at 1.
    ASSERT_TRUE(storage->setContactRegistered(id, true));
    EXPECT_EQ(rows(QStringLiteral("SELECT registered FROM ContactCredentials")),
              (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
    ASSERT_TRUE(storage->setContactRegistered(id, false));
    EXPECT_EQ(scalar(QStringLiteral("SELECT sum(registered) FROM ContactCredentials")).toInt(), 0);

    // The hash is still that of "+1" while the text differs. The row is found by the hash in the
    // record, not by hashing the new text, and its text, type and flag are overwritten.
    _ContactCredential row{id, LocalContactsStorage::credentialHash(QStringLiteral("+1")), QStringLiteral("+1 (edited)"),
                           2, true};
    ASSERT_TRUE(storage->updateContactCredential(row));
    EXPECT_EQ(rows(QStringLiteral("SELECT original, type, registered FROM ContactCredentials ORDER BY original")),
              (QStringList{QStringLiteral("+1 (edited)|2|1"), QStringLiteral("+2|1|0")}));
    // An unknown hash matches no row. The call still reports success, and the count of 2 shows
    // that nothing was inserted.
    row.hash = QByteArray("unknown");
    EXPECT_TRUE(storage->updateContactCredential(row));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ContactCredentials")).toInt(), 2);
}

TEST_F(ContactFieldsTest, UpdateContactTakesTheCardAndMarksTheCredentialRegistered)
{
    auto storage = start();
    qint64 id = 0;
    ASSERT_TRUE(storage->addNewContact(QList<Credential>{{2, QStringLiteral("Ann@Y.org")}}, id));
    // Gives the contact a photo and the found flag, so that the update has something to keep and
    // something to reset.
    ASSERT_TRUE(storage->setContactPhoto(id, QByteArray("old")));
    ASSERT_TRUE(storage->setContactFound(id, true));

    // No photo: the stored one stays; found goes; the credential, found by
    // the hash of the lower-cased text, takes the text as handed in.
    ASSERT_TRUE(storage->updateContact(id, Credential{1, QStringLiteral("ANN@y.org")}, QStringLiteral("Ann"),
                                       QStringLiteral("Y"), {}));
    EXPECT_EQ(rows(QStringLiteral("SELECT name, company, found, photo FROM Contacts")),
              QStringList{QStringLiteral("Ann|Y|0|") + QString::fromLatin1(QByteArray("old").toHex())});
    EXPECT_EQ(rows(QStringLiteral("SELECT original, type, registered FROM ContactCredentials")),
              QStringList{QStringLiteral("ANN@y.org|1|1")});

    // A photo that is handed in replaces the stored one, and the name changes even though the
    // credential matches no row.
    ASSERT_TRUE(storage->updateContact(id, Credential{2, QStringLiteral("new@z.org")}, QStringLiteral("Ann B"),
                                       QString(), utility::optional<QByteArray>(QByteArray("new"))));
    EXPECT_EQ(rows(QStringLiteral("SELECT name, photo FROM Contacts")),
              QStringList{QStringLiteral("Ann B|") + QString::fromLatin1(QByteArray("new").toHex())});
    // No row had that hash: none is added.
    EXPECT_EQ(rows(QStringLiteral("SELECT original FROM ContactCredentials")), QStringList{QStringLiteral("ANN@y.org")});

    {
        LogCapture log("c.cntcs.st", QtDebugMsg);
        // An empty credential fails the whole call: the name must still be "Ann B" afterwards,
        // although a new name, company and photo were given.
        EXPECT_FALSE(storage->updateContact(id, Credential{2, QString()}, QStringLiteral("X"), QStringLiteral("X"),
                                            utility::optional<QByteArray>(QByteArray("x"))));
        EXPECT_EQ(log.lines().filter(QStringLiteral("ERROR: empty credential!")).size(), 1);
    }
    EXPECT_EQ(rows(QStringLiteral("SELECT name FROM Contacts")), QStringList{QStringLiteral("Ann B")});
    // A failed update must not leave its transaction open, or later writes on this connection
    // would become part of it.
    EXPECT_FALSE(inTransaction());
}

}  // namespace
