/*
 * Checks how the contacts model keeps its cache, its storages and the server in step when flags
 * change, when the server's block list arrives and when a contact is removed. The flag and
 * block-list tests run over the fakes and read the recorded calls. The removal tests swap in the
 * real storages on two temporary SQLite databases, because rollback across both stores is what
 * they examine. Throughout, the model's methods answer 0 for success, 1 for an unknown contact or
 * hash and 2 for a failed storage write.
 */
#include "contactsmodelfixture.h"

#include "core/cryptocontainer/zorvek/qsqlitedriver.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/localcontactsunencryptedstorage.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>

using BlockListResult = ContactsServerApiInterface::BlockListResult;

namespace {

ContactsServerApiInterface::VCard contactsModelFlagsCard(const QByteArray& hash)
{
    ContactsServerApiInterface::VCard card;
    card.name = QStringLiteral("Card");
    // The login text stays empty, so the card is tied to its contact by the hash alone.
    card.credentials.append({QString(), hash, 3});
    return card;
}

}  // namespace

// --- flags ---------------------------------------------------------------------

TEST_F(ContactsModelFixture, flagsChangeInTheCacheOnlyAfterTheStorage)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}});
    ContactsModel& model = start();
    // The four updates are checked in two ways: through the model's getters, which show the cache,
    // and in the fake's row, which shows the write.
    EXPECT_EQ(model.updateContactAuthorized(2, true), 0);
    EXPECT_EQ(model.updateContactFavorites(2, true), 0);
    EXPECT_EQ(model.updateContactInvited(2, true), 0);
    EXPECT_EQ(model.updateContactLastRegisteredQuery(2), 0);
    bool value = false;
    model.isContactAuthorized(2, value);
    EXPECT_TRUE(value);
    EXPECT_TRUE(storage_->rows[2].favorites && storage_->rows[2].invited);
    QDateTime date;
    model.getContactLastRegisteredQuery(2, date);
    EXPECT_TRUE(date.isValid());

    // From here the fake refuses these two writes, so the cached values must stay as they were.
    storage_->calls.failing = {QStringLiteral("setContactFavorite"), QStringLiteral("setContactBlocked")};
    EXPECT_EQ(model.updateContactFavorites(2, false), 2);
    model.isContactFavorites(2, value);
    // The refused change to false left the earlier true in place.
    EXPECT_TRUE(value);
    EXPECT_EQ(model.updateContactBlocked(2, true, false), 2);
    // The storage comes before the server: a block that could not be stored is not announced.
    EXPECT_EQ(api_->calls.count(QStringLiteral("addContactToBlockList")), 0);
    // No contact has the id 42, which gives 1 and not the 2 of a failed write.
    EXPECT_EQ(model.updateContactAuthorized(42, true), 1);
}

TEST_F(ContactsModelFixture, blockingTellsTheServerUnlessLocal)
{
    // Two credentials of different types; the request expected below carries the hash of the type
    // 0 login and not that of the type 2 one.
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}, {QStringLiteral("b@x.org"), 2}});
    ContactsModel& model = start();
    EXPECT_EQ(model.updateContactBlocked(2, true, false), 0);
    // The last argument marks the change as local, so this unblocking is stored without a request
    // to the server.
    EXPECT_EQ(model.updateContactBlocked(2, false, true), 0);
    EXPECT_EQ(api_->calls.named(QStringLiteral("addContactToBlockList")),
              (QList<QVariantList>{{0ULL, hashOf("bob")}}));
    EXPECT_EQ(api_->calls.count(QStringLiteral("removeContactFromBlockList")), 0);
}

TEST_F(ContactsModelFixture, hidingDropsTheImportEntriesAndTellsTheServerUnlessLocal)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}});
    ContactsModel& model = start();
    EXPECT_EQ(model.updateContactHidden(2, true, false), 0);
    // Hiding also removes the stored import entry for the login, so a later import is not held
    // back by it.
    EXPECT_EQ(storage_->calls.named(QStringLiteral("deleteContactSyncByLoginHash")),
              QList<QVariantList>{{hashOf("bob")}});
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestRemoveFromContactList")), QList<QVariantList>{{hashOf("bob")}});
    api_->calls.clear();
    // The contact is already hidden: the call succeeds but has nothing new to tell the server.
    EXPECT_EQ(model.updateContactHidden(2, true, false), 0);
    EXPECT_TRUE(api_->calls.isEmpty());
    EXPECT_EQ(model.updateContactHidden(2, false, true), 0);
    EXPECT_TRUE(api_->calls.isEmpty());
    EXPECT_FALSE(storage_->rows[2].hidden);
}

TEST_F(ContactsModelFixture, aCredentialMarkedRegisteredMarksItsContact)
{
    // The login starts as unregistered, so the hash found below is the result of the update and
    // not of the setup.
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob"), 0, false}});
    ContactsModel& model = start();
    EXPECT_EQ(model.updateCredentialRegistered(hashOf("bob"), true), 0);
    QByteArray hash;
    EXPECT_EQ(model.getContactHash(2, hash), 0);
    EXPECT_EQ(hash, hashOf("bob"));
    // A well-formed hash of 32 bytes that belongs to no stored contact.
    EXPECT_EQ(model.updateCredentialRegistered(QByteArray(32, 'u'), true), 1);
}

// --- the server's block list ---------------------------------------------------

class ContactsModelBlockListTest : public ContactsModelFixture
{
protected:
    void SetUp() override
    {
        ContactsModelFixture::SetUp();
        putContact(2, QStringLiteral("Known"), {{QStringLiteral("known")}});
        _Contact& local = putContact(3, QStringLiteral("LocalOnly"), {{QStringLiteral("local")}});
        // Set through the returned reference before the model starts, so it begins with contact 3
        // blocked and hidden while contact 2 is neither.
        local.blocked = true;
        local.hidden = true;
    }

    // One entry for each time a callback ran, so the size shows how often callers were answered.
    QList<QList<qint64>> answers;
    std::function<void(const QList<qint64>&)> recordAnswer()
    {
        return [this](const QList<qint64>& list) {
            // Sorted because the tests compare which ids are in the list, not their order.
            QList<qint64> sorted = list;
            std::sort(sorted.begin(), sorted.end());
            answers.append(sorted);
        };
    }
};

TEST_F(ContactsModelBlockListTest, aContactBlockedOnlyHereIsUnblockedAndShownAgain)
{
    ContactsModel& model = start();
    QSignalSpy added(&model, &ContactsModel::callbackContactAdded);
    QList<qint64> now;
    model.requestBlockedContactsList(now, recordAnswer());
    // The caller gets the local state at once through the out parameter; the callback follows when
    // the server has answered.
    EXPECT_EQ(now, QList<qint64>{3});

    // The server's list replaces the local one: contact 2 is in it and becomes blocked, contact 3
    // is not and loses both its flags.
    emit api_->callbackBlockedContactsListReceived(0, BlockListResult::Success, {hashOf("known")});
    EXPECT_EQ(answers, QList<QList<qint64>>{{2}});
    EXPECT_TRUE(storage_->rows[2].blocked);
    EXPECT_FALSE(storage_->rows[3].blocked || storage_->rows[3].hidden);
    ASSERT_EQ(added.count(), 1);
    // Contact 3 was hidden, so for listeners its return counts as a contact being added.
    EXPECT_EQ(added.at(0).at(0).toLongLong(), 3);
}

TEST_F(ContactsModelBlockListTest, anUnknownHashIsBlockedLocallyAndAnsweredAfterItsCard)
{
    ContactsModel& model = start();
    goOnline();
    QList<qint64> now;
    model.requestBlockedContactsList(now, recordAnswer());
    model.requestBlockedContactsList(now, recordAnswer());
    const QByteArray stranger(32, 's');

    // The list names one known and one unknown hash. Contact 3 stays blocked, and the stranger
    // gets a new contact whose card has to be fetched first.
    emit api_->callbackBlockedContactsListReceived(0, BlockListResult::Success, {hashOf("local"), stranger});
    // Neither caller is answered while the card is outstanding.
    EXPECT_TRUE(answers.isEmpty());
    const qint64 id = model.getContactIdAndNameByHash(stranger).contactId;
    ASSERT_GT(id, 0);
    EXPECT_TRUE(storage_->rows[id].blocked);
    // The block came from the server, so it must not be sent back there.
    EXPECT_EQ(api_->calls.count(QStringLiteral("addContactToBlockList")), 0);
    // Two callers wait, yet the card is requested once.
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestUserVCard(hash)")), QList<QVariantList>{{stranger}});

    emit api_->callbackGetUserVCardResult(stranger, ContactsServerApiInterface::Success,
                                          contactsModelFlagsCard(stranger));
    drainEvents();
    // Every caller waiting at that moment gets the list once.
    EXPECT_EQ(answers, (QList<QList<qint64>>{{3, id}, {3, id}}));
}

TEST_F(ContactsModelBlockListTest, aFailedUpdateStillAnswersOnceWithoutIt)
{
    ContactsModel& model = start();
    goOnline();
    QList<qint64> now;
    model.requestBlockedContactsList(now, recordAnswer());
    const QByteArray stranger(32, 's');
    emit api_->callbackBlockedContactsListReceived(0, BlockListResult::Success, {hashOf("local"), stranger});
    // The card cannot be had, so the stranger is left out of the answer. Without this path the
    // caller would wait forever.
    emit api_->callbackGetUserVCardResult(stranger, ContactsServerApiInterface::NotFound, {});
    drainEvents();
    EXPECT_EQ(answers, QList<QList<qint64>>{{3}});
}

TEST_F(ContactsModelBlockListTest, aFailedServerAnswerGivesTheLocallyBlockedContacts)
{
    ContactsModel& model = start();
    QList<qint64> now;
    model.requestBlockedContactsList(now, recordAnswer());
    // On an error the hashes that came along are ignored: contact 2 stays unblocked and contact 3
    // is the whole answer.
    emit api_->callbackBlockedContactsListReceived(0, BlockListResult::UnknownError, {hashOf("known")});
    EXPECT_EQ(answers, QList<QList<qint64>>{{3}});
    EXPECT_FALSE(storage_->rows[2].blocked);
    // Answered once: a later list finds no caller waiting.
    emit api_->callbackBlockedContactsListReceived(0, BlockListResult::Success, {});
    EXPECT_EQ(answers.size(), 1);
}

// --- removal over the real storages ---------------------------------------------

// A hash-storage whose marking fails for one hash.
class ContactsModelFailingHashStorage : public zorvek::LocalContactsUnencryptedStorage
{
public:
    using zorvek::LocalContactsUnencryptedStorage::LocalContactsUnencryptedStorage;
    bool markContactRemoved(const QByteArray& hash) override
    {
        // For the chosen hash the real storage is not called at all, so the failure leaves no mark
        // of its own in the table.
        return hash != failOn && zorvek::LocalContactsUnencryptedStorage::markContactRemoved(hash);
    }
    QByteArray failOn;
};

class ContactsModelRemovalTest : public ContactsModelFixture
{
protected:
    void SetUp() override
    {
        ContactsModelFixture::SetUp();
        contactsDb_ = openDb(QStringLiteral("contactsmodel-removal-contacts"));
        hashesDb_ = openDb(QStringLiteral("contactsmodel-removal-hashes"));
        contacts_ = std::make_shared<LocalContactsStorage>(nullptr, contactsDb_);
        hashes_ = std::make_shared<ContactsModelFailingHashStorage>(nullptr, hashesDb_);
        ASSERT_TRUE(contacts_->initialize());
        ASSERT_TRUE(hashes_->initialize());
        // Bob is written before the model is initialised, with two credentials, so that removal
        // has two hashes to mark.
        ASSERT_TRUE(contacts_->addNewContact(
            QList<CoreApi::Credential>{{0, QStringLiteral("bob")}, {2, QStringLiteral("bob@x.org")}}, bobId_));
        // The second storage holds salted hashes, not the plain login hashes the model is queried
        // with.
        for (const char* login : {"bob", "bob@x.org"})
            ASSERT_TRUE(hashes_->addContact(salted(login)));
        // Replaces the fake storages with the real ones; the other parts are still those of the
        // base fixture.
        model_ = std::make_shared<ContactsModel>(nullptr, dispatcher_, api_, contacts_, hashes_, account_, settings_,
                                                 nullptr, nullptr);
        ASSERT_TRUE(model_->initialize());
    }

    void TearDown() override
    {
        // The model goes first, since it still uses both storages while it shuts down.
        ContactsModelFixture::TearDown();
        contacts_->deInitialize();
        hashes_->deInitialize();
        contacts_.reset();
        hashes_.reset();
        for (QSqlDatabase* db : {&contactsDb_, &hashesDb_}) {
            // The name is needed after the handle below has been emptied.
            const QString name = db->connectionName();
            db->close();
            *db = QSqlDatabase();
            // Qt expects no QSqlDatabase object to refer to a connection when it is removed, hence
            // the reset just before. The storages, which were given the handles too, were released
            // above.
            QSqlDatabase::removeDatabase(name);
        }
    }

    QSqlDatabase openDb(const QString& name)
    {
        // The connection takes ownership of the driver.
        QSqlDatabase db = QSqlDatabase::addDatabase(new zorvek::QSQLiteDriver, name);
        db.setDatabaseName(dir_.filePath(name + QStringLiteral(".db")));
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        // SQLite applies this setting per connection, so each of the two databases needs it.
        query.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        query.exec(QStringLiteral(
            "CREATE TABLE storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)"));
        return db;
    }

    static QByteArray salted(const char* login)
    {
        // MD5 in hex over the login hash followed by the session salt as decimal text. The "-5" is
        // the salt set in the base SetUp().
        return QCryptographicHash::hash(hashOf(login) + QByteArray("-5"), QCryptographicHash::Md5).toHex();
    }

    QStringList hashRows()
    {
        QSqlQuery query(hashesDb_);
        // A fixed order makes lists taken before and after an operation comparable.
        query.exec(QStringLiteral("SELECT hash, status FROM Contacts ORDER BY hash"));
        QStringList rows;
        while (query.next())
            rows << query.value(0).toString() + QLatin1Char('|') + query.value(1).toString();
        return rows;
    }

    qint64 scalar(const QString& sql)
    {
        QSqlQuery query(contactsDb_);
        query.exec(sql);
        // A query that fails or finds no row gives -1, which cannot be mistaken for a count of 0.
        return query.next() ? query.value(0).toLongLong() : -1;
    }

    QTemporaryDir dir_;
    QSqlDatabase contactsDb_;
    QSqlDatabase hashesDb_;
    std::shared_ptr<LocalContactsStorage> contacts_;
    std::shared_ptr<ContactsModelFailingHashStorage> hashes_;
    qint64 bobId_ = 0;
};

TEST_F(ContactsModelRemovalTest, bothRowsOutsideTheContainerAndBothHashesGo)
{
    ASSERT_EQ(hashRows().size(), 2);
    EXPECT_EQ(model_->removeContact(bobId_), 0);
    EXPECT_TRUE(hashRows().isEmpty());
    // The own contact lives in the fake storage, so Bob was the one row in this table.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Contacts")), 0);
    EXPECT_EQ(model_->getContactIdAndNameByHash(hashOf("bob")).contactId, 0);
    EXPECT_EQ(model_->getContactIdAndNameByHash(hashOf("bob@x.org")).contactId, 0);
    QString name;
    EXPECT_EQ(model_->getContactName(bobId_, name), 1);
    // A second removal finds nobody, which shows that the cache has dropped the contact too.
    EXPECT_EQ(model_->removeContact(bobId_), 1);
}

TEST_F(ContactsModelRemovalTest, aFailureWhileMarkingRollsBothStoresBack)
{
    // One of Bob's two hashes cannot be marked. Whatever was done for the other one, or in the
    // contacts database, has to be undone.
    hashes_->failOn = salted("bob@x.org");
    const QStringList before = hashRows();
    EXPECT_EQ(model_->removeContact(bobId_), 2);
    EXPECT_EQ(hashRows(), before);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Contacts")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ContactCredentials")), 2);
    // The cache must agree with the restored rows and still lead from the hash to Bob.
    EXPECT_EQ(model_->getContactIdAndNameByHash(hashOf("bob")).contactId, bobId_);
    // Nothing is left open on either connection.
    EXPECT_TRUE(contactsDb_.transaction());
    // Ends the probe transaction. SQLite does not nest transactions, so the successful begin above
    // shows that none was open.
    contactsDb_.rollback();
}

TEST_F(ContactsModelRemovalTest, aContactWithoutCredentialsCanBeRemoved)
{
    qint64 id = 0;
    // The text is empty, so there is no login whose hash would have to be marked on removal.
    ASSERT_EQ(model_->addNewContact({{0, QString()}}, id), 0);
    EXPECT_EQ(model_->removeContact(id), 0);
    // The remaining row is Bob's.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Contacts")), 1);
}

TEST_F(ContactsModelRemovalTest, aHiddenContactAddedWithFullDataIsWrittenInOneCommittedTransaction)
{
    ASSERT_TRUE(contacts_->setContactHiddenBit1(bobId_, true));
    // The flag was written behind the model's back; a restart makes it load the hidden contact
    // from the storage.
    model_->deInitialize();
    ASSERT_TRUE(model_->initialize());
    qint64 id = 0;
    ASSERT_EQ(model_->addRegisteredContactFullData({0, QStringLiteral("bob")}, QStringLiteral("Bob"), QString(),
                                                   QByteArray("small"), id, {}),
              0);
    // The login already belongs to Bob, so his row is filled in and reused instead of a second one
    // being made.
    EXPECT_EQ(id, bobId_);
    // The column is read as bits; the lowest is the one set by setContactHiddenBit1() above.
    EXPECT_EQ(scalar(QStringLiteral("SELECT hiddenInContactList & 1 FROM Contacts")), 0);
    QSqlQuery name(contactsDb_);
    ASSERT_TRUE(name.exec(QStringLiteral("SELECT name, photo FROM Contacts")) && name.next());
    EXPECT_EQ(name.value(0).toString(), QStringLiteral("Bob"));
    EXPECT_EQ(name.value(1).toByteArray(), QByteArray("small"));
    // Committed: no transaction is left open on the connection.
    EXPECT_TRUE(contactsDb_.transaction());
    contactsDb_.rollback();
}
