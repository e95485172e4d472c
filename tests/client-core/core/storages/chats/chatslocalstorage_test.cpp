/*
 * Runs the chats storage on a SQLite test database and checks both what its methods return and
 * what they leave in the tables, which the tests read with SQL of their own. The fixture turns
 * foreign keys on, starts the contacts storage and makes a small messages table; start() then
 * brings up the chats storage on the same connection. A chat comes from addChat, and a member
 * needs a contact from addContact first. Several tests write raw column values, add triggers or
 * put a view in a table's place, so that a read or a commit fails at a chosen point.
 */
#include "client-core/core/storages/storagedbtest.h"
#include "core/cryptocontainer/zorvek/qsqlitedriver.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcontactsstorage.h"

#include <QSignalSpy>
#include <QSqlQuery>

#include <memory>

namespace {

// The chats storage beside the contacts storage whose Contacts rows the
// members reference, and a stand-in of the messages table.
class ChatsStorageTest : public StorageDbTest
{
protected:
    // The base set-up comes first because the statements below run on its database. Contacts are
    // set up before the chats storage, whose member rows refer to them; that storage is left to
    // start(), so a test decides when it comes up and how often.
    void SetUp() override
    {
        StorageDbTest::SetUp();
        // SQLite enforces foreign keys per connection, and only when asked to. Without this line a
        // member with an unknown contact would be accepted, and deleting a contact or chat would
        // leave its member rows behind.
        sql(QStringLiteral("PRAGMA foreign_keys=ON"));
        contacts_ = std::make_unique<LocalContactsStorage>(nullptr, db_);
        ASSERT_TRUE(contacts_->initialize());
        // chatId carries no NOT NULL and no reference to Chats. Tests can therefore insert
        // messages for chats that were never created, and even a row without a chat.
        sql(QStringLiteral("CREATE TABLE Messages(id INTEGER PRIMARY KEY, chatId INTEGER, dateTime INTEGER)"));
    }
    void TearDown() override
    {
        // Both storages work on the base class's connection, so they go before it is torn down, in
        // the reverse order of their creation.
        chats_.reset();
        contacts_.reset();
        StorageDbTest::TearDown();
    }

    // A second call puts a new storage in the place of the old one, and references from the
    // earlier call dangle from then on. To model a restart, reset chats_ first: otherwise the new
    // storage is built and initialized while the old one still exists only up to the assignment,
    // which is not how a program start looks.
    ChatsLocalStorage& start()
    {
        chats_ = std::make_unique<ChatsLocalStorage>(nullptr, db_);
        EXPECT_TRUE(chats_->initialize());
        return *chats_;
    }
    // Each contact gets a 32-byte hash filled with a byte of its own, 0x10 for the first, 0x11 for
    // the second, so two contacts of one test never share a hash. next_ starts at 0 again in each
    // test, as gtest builds a new fixture object for it.
    qint64 addContact()
    {
        qint64 id = 0;
        EXPECT_TRUE(contacts_->addNewContactWithCredentialHashOnly(QByteArray(32, char(0x10 + next_++)), id));
        return id;
    }
    // The chat is stored without members. Unless it is hidden, a load that removes orphans deletes
    // it, so tests that want to keep it add a member or load without removal. Later checks rely on
    // type 1 and the name "group".
    qint64 addChat(ChatsLocalStorage& chats, bool hidden = false, bool temporary = false)
    {
        NewChatInfo info;
        info.type = 1;
        info.chatName = QStringLiteral("group");
        info.hidden = hidden;
        info.temporary = temporary;
        qint64 id = 0;
        EXPECT_TRUE(chats.addNewChat(info, &id));
        return id;
    }
    // The column name is pasted into the statement, since SQL cannot bind an identifier; pass
    // fixed names only. A NULL and an empty text both come back as an empty string, so this cannot
    // tell them apart.
    QString chatsColumn(const char* column, qint64 id) const
    {
        return scalar(QStringLiteral("SELECT %1 FROM Chats WHERE id = %2").arg(QLatin1String(column)).arg(id))
            .toString();
    }

    std::unique_ptr<LocalContactsStorage> contacts_;
    std::unique_ptr<ChatsLocalStorage> chats_;
    int next_ = 0;
};

// Reserving an id uses it up: 2 goes to the reservation and the next chat gets 3, although no row
// with id 2 exists. After the restart the counter must go on at 4, not begin again at 2.
TEST_F(ChatsStorageTest, NewDatabaseHandsOutIdsFromTwoAndRecordsVersion16)
{
    ChatsLocalStorage& chats = start();
    EXPECT_EQ(rows(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE "
                                  "key='ChatsLocalStorageInterface'")),
              QStringList{QStringLiteral("16")});
    qint64 reserved = 0;
    ASSERT_TRUE(chats.reserveNextChatId(reserved));
    EXPECT_EQ(reserved, 2);
    EXPECT_EQ(addChat(chats), 3);

    // A second start keeps the counter where it is.
    chats_.reset();
    ChatsLocalStorage& again = start();
    EXPECT_EQ(addChat(again), 4);
    EXPECT_FALSE(inTransaction());
}

// The counterpart without a reservation: the first id is 2 also when the counter is first used by
// adding a chat.
TEST_F(ChatsStorageTest, FirstAutomaticChatGetsIdTwo)
{
    EXPECT_EQ(addChat(start()), 2);
}

// Two of the four chats must go: visibleAlone has no member, and temporaryWithMember is temporary,
// which its member does not outweigh. hiddenAlone has no member either but is hidden, and that
// keeps it. The kept chat then has its columns filled with distinct values, so that a mix-up
// between two columns shows.
TEST_F(ChatsStorageTest, LoadingRemovesOrphansAndTemporaryChatsAndMapsTheColumns)
{
    ChatsLocalStorage& chats = start();
    const qint64 contact = addContact();
    const qint64 visibleAlone = addChat(chats);
    const qint64 hiddenAlone = addChat(chats, true);
    const qint64 temporaryWithMember = addChat(chats, false, true);
    const qint64 kept = addChat(chats);
    ASSERT_TRUE(chats.addChatUsers(temporaryWithMember, {ChatUserEntry{contact, 0, QString()}}));
    ASSERT_TRUE(chats.addChatUsers(kept, {ChatUserEntry{contact, 3, QStringLiteral("invited")}}));
    // The later time is inserted first. A creation date taken from the first row instead of the
    // smallest time would come out as 1600000000500 and fail below.
    sql(QStringLiteral("INSERT INTO Messages(chatId, dateTime) VALUES(%1, 1600000000500), (%1, 1600000000200)")
            .arg(kept));
    // Options 6 is binary 110: the bit of value 1, which stands for muted, is clear while its
    // neighbours are set. The hidden chat gets 7, binary 111, and must load as muted.
    sql(QStringLiteral("UPDATE Chats SET options = 6, properties = %1 WHERE id = %2").arg(0x1000 | 0x2).arg(kept));
    ASSERT_TRUE(chats.setChatUnreadMentions(kept, 2, {7, -9}));
    ASSERT_TRUE(chats.setChatDraft(kept, CoreApi::ChatDraftV2{QStringLiteral("hi"), 2, 41, QByteArray("e")}));
    sql(QStringLiteral("UPDATE Chats SET options = 7, unreadMentionMessageIds = X'0000000501' WHERE id = %1")
            .arg(hiddenAlone));

    // Loading with true both leaves the removed chats out of the list and deletes their rows, so
    // the list and the table are checked separately.
    QList<_Chat> loaded;
    ASSERT_TRUE(chats.loadAllChats(loaded, true));
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM Chats ORDER BY id")),
              (QStringList{QString::number(hiddenAlone), QString::number(kept)}));
    Q_UNUSED(visibleAlone);

    // The two chats may come in either order here, so each is picked by its id.
    const _Chat& hidden = loaded[0].id == hiddenAlone ? loaded[0] : loaded[1];
    const _Chat& chat = loaded[0].id == kept ? loaded[0] : loaded[1];
    EXPECT_TRUE(hidden.hidden);
    EXPECT_TRUE(hidden.muted);
    EXPECT_TRUE(hidden.unreadMentionMessageIds.isEmpty()) << "a corrupt id stream reads as empty";
    EXPECT_EQ(hidden.creationDate.toMSecsSinceEpoch(), 0) << "no messages: the epoch";

    EXPECT_EQ(chat.creationDate.toMSecsSinceEpoch(), 1600000000200);
    EXPECT_FALSE(chat.muted) << "bit 1 of 6 is clear";
    EXPECT_EQ(chat.unreadMentionsCount, 2);
    EXPECT_EQ(chat.unreadMentionMessageIds, (QList<qint64>{7, -9}));
    EXPECT_EQ(chat.draft, (CoreApi::ChatDraftV2{QStringLiteral("hi"), 2, 41, QByteArray("e")}));
    // The stored value is 0x1002. Bit 1 comes out as flag 1, but bit 12 as flag 11, so above the
    // low bits a flag's index is not its bit number.
    EXPECT_TRUE(chat.properties.flags[1]);
    EXPECT_TRUE(chat.properties.flags[11]);
    EXPECT_EQ(chat.type, 1) << "the type column, not the properties";
    EXPECT_EQ(chat.chatName, QStringLiteral("group"));
    ASSERT_EQ(chat.members.size(), 1);
    EXPECT_EQ(chat.members.value(contact), (ChatMemberInfo{3, QStringLiteral("invited")}));
}

// These bytes are a storage format: rows written earlier hold them, so a change of layout would
// make stored lists unreadable. rows() gives a blob as hex, which lets the test compare it byte by
// byte.
TEST_F(ChatsStorageTest, StreamColumnsHaveTheirByteForms)
{
    ChatsLocalStorage& chats = start();
    const qint64 id = addChat(chats);
    ASSERT_TRUE(chats.setChatUnreadMentions(id, 1, {0x0102030405060708}));
    // The first four bytes are the count, 00000001, and the next eight the id, high byte first.
    EXPECT_EQ(rows(QStringLiteral("SELECT unreadMentionMessageIds FROM Chats WHERE id = %1").arg(id)),
              QStringList{QStringLiteral("000000010102030405060708")});
    ASSERT_TRUE(chats.setChatKnownCertificates(id, {qMakePair(qint32(5), QByteArray("ab"))}));
    // Count 00000001, then key 00000005, then length 00000002 and the two bytes 61 62 of "ab". The
    // two literals are joined into one hex string.
    EXPECT_EQ(rows(QStringLiteral("SELECT knownCertificates FROM Chats WHERE id = %1").arg(id)),
              QStringList{QStringLiteral("00000001000000050000000261") + QStringLiteral("62")});
}

// The output list is filled with a marker before a read, which tells a list that was emptied from
// one that was not touched. For a chat without stored certificates the list is emptied; for an id
// that has no chat it keeps the marker. The call returns true both times, so only the list shows
// the difference.
TEST_F(ChatsStorageTest, KnownCertificatesOfUnwrittenUnknownAndCorruptChats)
{
    ChatsLocalStorage& chats = start();
    const qint64 id = addChat(chats);
    const ChatKnownCertificates marker{qMakePair(qint32(1), QByteArray("x"))};

    ChatKnownCertificates certificates = marker;
    EXPECT_TRUE(chats.getChatKnownCertificates(id, certificates));
    EXPECT_TRUE(certificates.isEmpty());

    certificates = marker;
    EXPECT_TRUE(chats.getChatKnownCertificates(9999, certificates));
    EXPECT_EQ(certificates, marker);

    // A negative key and an empty certificate are the edge values of an entry, and both must
    // survive the round trip.
    const ChatKnownCertificates two{qMakePair(qint32(3), QByteArray("c1")), qMakePair(qint32(-1), QByteArray())};
    ASSERT_TRUE(chats.setChatKnownCertificates(id, two));
    EXPECT_TRUE(chats.getChatKnownCertificates(id, certificates));
    EXPECT_EQ(certificates, two);

    // Count 2, one whole entry, the second cut short.
    sql(QStringLiteral("UPDATE Chats SET knownCertificates = X'000000020000000300000001410000' WHERE id = %1").arg(id));
    // The list still holds the two entries read before. It must come back empty, with neither
    // these nor the one entry that could be read whole: a damaged stream counts as no
    // certificates, not as part of them.
    EXPECT_TRUE(chats.getChatKnownCertificates(id, certificates));
    EXPECT_TRUE(certificates.isEmpty());
}

// Options go from 6 (110) to 7 (111), stay at 7 when muted once more, and return to 6. The
// repeated call would show a bit that is added or toggled instead of set, and the last step that
// clearing leaves the other two bits alone.
TEST_F(ChatsStorageTest, MutingChangesOnlyBitOne)
{
    ChatsLocalStorage& chats = start();
    const qint64 id = addChat(chats);
    sql(QStringLiteral("UPDATE Chats SET options = 6 WHERE id = %1").arg(id));
    ASSERT_TRUE(chats.setChatMuted(id, true));
    EXPECT_EQ(chatsColumn("options", id), QStringLiteral("7"));
    ASSERT_TRUE(chats.setChatMuted(id, true));
    EXPECT_EQ(chatsColumn("options", id), QStringLiteral("7"));
    ASSERT_TRUE(chats.setChatMuted(id, false));
    EXPECT_EQ(chatsColumn("options", id), QStringLiteral("6"));
}

// A time that is not later than the stored one is ignored but still reported as success. After
// 1000 is stored, 500 leaves 1000, 1000 again changes nothing, and 2000 replaces it. With no time
// stored yet, the maximum reads as the epoch.
TEST_F(ChatsStorageTest, ModifiedTimestampOnlyGrows)
{
    ChatsLocalStorage& chats = start();
    const qint64 id = addChat(chats);
    EXPECT_EQ(chats.getMaxChatsModifiedTimestamp().toMSecsSinceEpoch(), 0);
    const struct
    {
        qint64 given;
        qint64 stored;
    } steps[] = {{1000, 1000}, {500, 1000}, {1000, 1000}, {2000, 2000}};
    for (const auto& step : steps) {
        EXPECT_TRUE(chats.setChatModifiedTimestamp(id, QDateTime::fromMSecsSinceEpoch(step.given)));
        EXPECT_EQ(chatsColumn("modifiedTimestamp", id).toLongLong(), step.stored) << step.given;
    }
    const QDateTime max = chats.getMaxChatsModifiedTimestamp();
    EXPECT_EQ(max.toMSecsSinceEpoch(), 2000);
    // The times passed in were made in local time. The column keeps milliseconds only, and the
    // value read back is marked as UTC.
    EXPECT_EQ(max.timeSpec(), Qt::UTC);
    // Read from the index, not from every chat row with its avatar.
    EXPECT_TRUE(rows(QStringLiteral("EXPLAIN QUERY PLAN SELECT MAX(modifiedTimestamp) FROM Chats;"))
                    .join(QLatin1Char(' '))
                    .contains(QStringLiteral("ChatsModifiedTimestampIndex")));
}

TEST_F(ChatsStorageTest, FirstMessagesReadAgainSeeEachWriteAndMissingChats)
{
    ChatsLocalStorage& chats = start();
    const qint64 a = addChat(chats);
    const qint64 b = addChat(chats);
    // One statement serves every read: each must see the rows as they are now.
    EXPECT_EQ(chats.getChatFirstMessages(a), qMakePair(qint64(0), QString()));
    chats.setChatFirstMessages(a, 70, QStringLiteral("s70"));
    chats.setChatFirstMessages(b, 80, QStringLiteral("s80"));
    EXPECT_EQ(chats.getChatFirstMessages(a), qMakePair(qint64(70), QStringLiteral("s70")));
    EXPECT_EQ(chats.getChatFirstMessages(b), qMakePair(qint64(80), QStringLiteral("s80")));
    // No chat has this id, and the read before it found b's row. The answer must be zero and an
    // empty text, not what the statement delivered last.
    EXPECT_EQ(chats.getChatFirstMessages(b + 100), qMakePair(qint64(0), QString()));
    // Writing an empty text must clear "s70"; the new number with the old text would be a wrong
    // pair.
    chats.setChatFirstMessages(a, 60, QString());
    EXPECT_EQ(chats.getChatFirstMessages(a), qMakePair(qint64(60), QString()));
}

// The chats have no members, so they are loaded without orphan removal, which would delete them. A
// chat whose values were never written still carries its own id, with 0 and an empty text.
TEST_F(ChatsStorageTest, LoadedChatsCarryTheirFirstMessagesFromTheRow)
{
    ChatsLocalStorage& chats = start();
    const qint64 a = addChat(chats);
    const qint64 b = addChat(chats);
    chats.setChatFirstMessages(a, 70, QStringLiteral("s70"));
    QList<_Chat> loaded;
    ASSERT_TRUE(chats.loadAllChats(loaded, false));
    QHash<qint64, ChatFirstMessagesInfo> byId;
    for (const _Chat& chat : loaded)
        byId.insert(chat.id, chat.firstMessages);
    EXPECT_EQ(byId.value(a), (ChatFirstMessagesInfo{a, 70, QStringLiteral("s70")}));
    EXPECT_EQ(byId.value(b), (ChatFirstMessagesInfo{b, 0, QString()}));
}

// Import entries name a chat by its id on the server, 500 or 600, while the signal carries the
// local ids a and b. A stored value is replaced only by a lower one. The stored 0 of b is
// therefore never replaced: 50 is not lower than 0.
TEST_F(ChatsStorageTest, ImportedHorizonsOnlyLowerAndAreAnnouncedPerEntry)
{
    ChatsLocalStorage& chats = start();
    const qint64 a = addChat(chats);
    const qint64 b = addChat(chats);
    ASSERT_TRUE(chats.setChatIdOnServer(a, 500));
    ASSERT_TRUE(chats.setChatIdOnServer(b, 600));
    chats.setChatFirstMessages(a, 100, QStringLiteral("s100"));
    // b keeps its stored 0.
    QSignalSpy spy(&chats, &ChatsLocalStorageInterface::callbackChatFirstMessagesUpdatedViaImport);

    // Entry by entry: 50 for b is refused, 40 for a replaces 100, server id 777 belongs to no
    // chat, and the second 40 for a equals the stored value. The signal comes once per entry with
    // the chats changed so far in this call, so the fourth still lists a, with the text "s40" and
    // not "again".
    chats.updateChatsFirstMessages({ChatFirstMessagesInfo{600, 50, QStringLiteral("x")},
                                    ChatFirstMessagesInfo{500, 40, QStringLiteral("s40")},
                                    ChatFirstMessagesInfo{777, 1, QString()},
                                    ChatFirstMessagesInfo{500, 40, QStringLiteral("again")}});
    ASSERT_EQ(spy.size(), 4);
    const QList<ChatFirstMessagesInfo> afterA{ChatFirstMessagesInfo{a, 40, QStringLiteral("s40")}};
    EXPECT_TRUE(spy[0][0].value<QList<ChatFirstMessagesInfo>>().isEmpty());
    EXPECT_EQ(spy[1][0].value<QList<ChatFirstMessagesInfo>>(), afterA);
    EXPECT_EQ(spy[3][0].value<QList<ChatFirstMessagesInfo>>(), afterA) << "equal is not lower";
    EXPECT_EQ(chats.getChatFirstMessages(a), qMakePair(qint64(40), QStringLiteral("s40")));
    EXPECT_EQ(chats.getChatFirstMessages(b), qMakePair(qint64(0), QString()));

    // Without entries there is nothing to announce, so no signal comes, not even one with an empty
    // list.
    spy.clear();
    chats.updateChatsFirstMessages({});
    EXPECT_EQ(spy.size(), 0);
}

// Properties must have 0x200 set for a chat to be accepted as a single chat; 0x400 alone is
// refused. With 0x200 only, the stored type is 0, and with both bits, 0x600, it is 2. A refused
// call must leave no row.
TEST_F(ChatsStorageTest, SingleChatsNeedTheirFlagAndRollBackWithoutTheirMember)
{
    ChatsLocalStorage& chats = start();
    const qint64 contact = addContact();
    const struct
    {
        quint32 bits;
        bool added;
        int type;
    } cases[] = {{0x000, false, 0}, {0x400, false, 0}, {0x200, true, 0}, {0x600, true, 2}};
    qint64 id = 10;
    for (const auto& c : cases) {
        EXPECT_EQ(chats.addNewSingleChatWithId(id, 0, contact, CoreApi::ChatProperties::fromBits(c.bits)), c.added)
            << c.bits;
        if (c.added) {
            EXPECT_EQ(chatsColumn("type", id), QString::number(c.type)) << c.bits;
            // The call also adds the contact as the chat's one member, with role 1.
            EXPECT_EQ(rows(QStringLiteral("SELECT contactId, role FROM ChatUsers WHERE chatId = %1").arg(id)),
                      QStringList{QStringLiteral("%1|1").arg(contact)});
        } else {
            EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Chats WHERE id = %1").arg(id)).toInt(), 0);
        }
        ++id;
    }

    // Members need their contact: the new chat goes with the failed member.
    const int before = scalar(QStringLiteral("SELECT COUNT(*) FROM Chats")).toInt();
    // The bits are valid here, so the call gets past the flag check and fails only at contact
    // 4242, which does not exist.
    EXPECT_FALSE(chats.addNewSingleChatWithId(50, 0, 4242, CoreApi::ChatProperties::fromBits(0x200)));
    qint64 newId = 0;
    EXPECT_FALSE(chats.addNewSingleChat(4242, newId));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Chats")).toInt(), before);
    EXPECT_FALSE(inTransaction());

    // The same call with a real contact works right after the failures, which shows they left
    // nothing behind that blocks later writes.
    ASSERT_TRUE(chats.addNewSingleChat(contact, newId));
    EXPECT_EQ(chatsColumn("type", newId), QStringLiteral("0"));
}

// Goes through adding, changing and removing members on one chat, where each step builds on the
// rows the one before it left. The first call names c1 twice; the second entry fails, and the
// valid first one must not stay behind.
TEST_F(ChatsStorageTest, MembersComeAndGoAllOrNothing)
{
    ChatsLocalStorage& chats = start();
    const qint64 c1 = addContact();
    const qint64 c2 = addContact();
    const qint64 id = addChat(chats);
    EXPECT_FALSE(chats.addChatUsers(id, {ChatUserEntry{c1, 0, QString()}, ChatUserEntry{c1, 1, QString()}}))
        << "a contact is a member once";
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ChatUsers")).toInt(), 0);
    ASSERT_TRUE(chats.addChatUsers(id, {ChatUserEntry{c1, 0, QString()}, ChatUserEntry{c2, 1, QString()}}));
    ASSERT_TRUE(chats.setChatUserRole(id, c2, 3));
    ASSERT_TRUE(chats.setChatUserDescription(id, c2, QStringLiteral("d")));
    EXPECT_EQ(rows(QStringLiteral("SELECT role, description FROM ChatUsers WHERE contactId = %1").arg(c2)),
              QStringList{QStringLiteral("3|d")});
    // c2 was raised to role 3 above and goes, while c1 with role 0 stays.
    ASSERT_TRUE(chats.deleteChatAdmins(id));
    EXPECT_EQ(rows(QStringLiteral("SELECT contactId FROM ChatUsers")), QStringList{QString::number(c1)});
    // An empty list is a success that removes nobody, so c1 is still there for the next call to
    // remove.
    EXPECT_TRUE(chats.removeChatUsers(id, {}));
    ASSERT_TRUE(chats.removeChatUsers(id, {c1}));
    ASSERT_TRUE(chats.addChatUsers(id, {ChatUserEntry{c1, 0, QString()}}));
    // Deleting the contact or the chat removes its members.
    ASSERT_TRUE(contacts_->deleteContact(c1));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ChatUsers")).toInt(), 0);
    // c2 is a member no longer but still a contact, so it can be added again. That gives
    // deleteChat a member row to take along.
    ASSERT_TRUE(chats.addChatUsers(id, {ChatUserEntry{c2, 0, QString()}}));
    ASSERT_TRUE(chats.deleteChat(id));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ChatUsers")).toInt(), 0);
}

// A deferred foreign key that only the commit checks: the write fails,
// keeps nothing, and leaves no transaction open for the next ones to join.
TEST_F(ChatsStorageTest, AFailedCommitIsAFailedWriteAndLeavesNoRows)
{
    ChatsLocalStorage& chats = start();
    const qint64 contact = addContact();
    const qint64 id = addChat(chats);
    ASSERT_TRUE(chats.addChatUsers(id, {ChatUserEntry{contact, 0, QString()}}));
    const qint64 other = addContact();
    const int chatsBefore = scalar(QStringLiteral("SELECT COUNT(*) FROM Chats")).toInt();
    // No chat has id -1. Because the reference is deferred, the triggers' inserts succeed and the
    // violation comes up only at COMMIT. SQLite then keeps the transaction open, so the storage
    // has to roll back itself.
    sql(QStringLiteral("CREATE TABLE Dangling(chatId INTEGER REFERENCES Chats(id) DEFERRABLE INITIALLY DEFERRED)"));
    sql(QStringLiteral("CREATE TRIGGER danglingAdd AFTER INSERT ON ChatUsers BEGIN INSERT INTO Dangling VALUES(-1); "
                       "END"));
    sql(QStringLiteral("CREATE TRIGGER danglingRemove AFTER DELETE ON ChatUsers BEGIN INSERT INTO Dangling "
                       "VALUES(-1); END"));
    qint64 newId = 0;
    // Each call inserts or deletes a row of ChatUsers and so fires a trigger. The properties need
    // 0x200 here too: without it the second call would be refused early and never reach the
    // commit.
    const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
        {"single chat", [&] { return chats.addNewSingleChat(contact, newId); }},
        {"single chat with id",
         [&] { return chats.addNewSingleChatWithId(70, 0, contact, CoreApi::ChatProperties::fromBits(0x200)); }},
        {"members added", [&] { return chats.addChatUsers(id, {ChatUserEntry{other, 0, QString()}}); }},
        {"members removed", [&] { return chats.removeChatUsers(id, {contact}); }},
    };
    for (const auto& entry : cases) {
        EXPECT_FALSE(entry.second()) << entry.first;
        EXPECT_FALSE(inTransaction()) << entry.first;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Chats")).toInt(), chatsBefore);
    // Only the member from before the triggers is left: other was not added, and contact, which
    // the last case removed, is back.
    EXPECT_EQ(rows(QStringLiteral("SELECT chatId, contactId FROM ChatUsers")),
              QStringList{QStringLiteral("%1|%2").arg(id).arg(contact)});
}

// Chat 2 has messages at 10 and 40 and its latest one counts, so it comes before 3 with 30 and 4
// with 20. No rows exist in Chats at all: the order is taken from Messages alone.
TEST_F(ChatsStorageTest, ChatsOrderedByLastMessage)
{
    ChatsLocalStorage& chats = start();
    sql(QStringLiteral("INSERT INTO Messages(chatId, dateTime) VALUES(2, 10), (3, 30), (2, 40), (4, 20)"));
    QList<qint64> ids;
    ASSERT_TRUE(chats.getChatIdsOrderedByLastMessage(ids));
    EXPECT_EQ(ids, (QList<qint64>{2, 3, 4}));
}

// The order is the grouping statement's, on the messages storage's index,
// for ties, times missing, negative ids and a single or no chat.
TEST_F(ChatsStorageTest, ChatsOrderedByLastMessageAsTheGroupingGivesThem)
{
    ChatsLocalStorage& chats = start();
    sql(QStringLiteral("CREATE INDEX MessagesDateTimeIndex ON Messages (chatId, dateTime)"));
    // The cases hold no message, one chat, several chats with the same latest time, chats whose
    // times are partly or wholly NULL, and ids of zero and below.
    const char* const cases[] = {
        "",
        "(7, 5)",
        "(5, 10), (6, 10), (2, 10), (9, 3), (3, 10), (9, 10)",
        "(4, NULL), (8, 2), (4, NULL), (1, NULL), (8, NULL)",
        "(-3, 7), (0, 7), (12, 100), (-3, 200), (12, 1), (0, -5)",
    };
    for (const char* values : cases) {
        sql(QStringLiteral("DELETE FROM Messages"));
        // VALUES with nothing after it is a syntax error, so the empty case inserts nothing.
        if (*values)
            sql(QStringLiteral("INSERT INTO Messages(chatId, dateTime) VALUES") + QLatin1String(values));
        // The expected order is asked of SQLite on the same table and index. SQL does not settle
        // how equal times are ordered, so a list written by hand would fix something the statement
        // does not promise.
        QStringList expected;
        for (const QString& id : rows(QStringLiteral(
                 "SELECT chatId FROM Messages GROUP BY chatId ORDER BY MAX(dateTime) DESC")))
            expected << id;
        // The 99 put in beforehand must stay in front: the call appends and does not clear the
        // caller's list.
        QList<qint64> ids{99};
        ASSERT_TRUE(chats.getChatIdsOrderedByLastMessage(ids)) << values;
        QStringList got;
        for (qint64 id : ids)
            got << QString::number(id);
        EXPECT_EQ(got, QStringList{QStringLiteral("99")} + expected) << values << " (appended to the list)";
        // The order a load reads on its way is the same.
        QList<_Chat> loaded;
        ASSERT_TRUE(chats.loadAllChats(loaded, false));
        QList<qint64> afterLoad;
        ASSERT_TRUE(chats.getChatIdsOrderedByLastMessage(afterLoad));
        QStringList gotAfterLoad;
        for (qint64 id : afterLoad)
            gotAfterLoad << QString::number(id);
        EXPECT_EQ(gotAfterLoad, expected) << values << " (after a load)";
    }
    // A row without a chat, which the messages storage's schema rules out,
    // hides none of the chats.
    sql(QStringLiteral("INSERT INTO Messages(chatId, dateTime) VALUES(NULL, 99)"));
    // The rows of the last case are still there. The latest times are 200 for -3, 100 for 12 and 7
    // for 0, which gives this order.
    QList<qint64> withStray;
    ASSERT_TRUE(chats.getChatIdsOrderedByLastMessage(withStray));
    EXPECT_EQ(withStray, (QList<qint64>{-3, 12, 0}));

    // A failed read must be reported as false. An empty list with true would look like a database
    // without messages.
    sql(QStringLiteral("DROP TABLE Messages"));
    QList<qint64> ids;
    EXPECT_FALSE(chats.getChatIdsOrderedByLastMessage(ids));
    EXPECT_TRUE(ids.isEmpty());
}

// The order read once is handed out again only while nothing was written:
// a write through the same connection, also one not yet committed, or a
// commit of another connection reads it anew.
TEST_F(ChatsStorageTest, AKeptChatOrderFollowsEveryWrite)
{
    // The latest times decide at each step, so every write below is chosen to move another chat to
    // the front. An order kept from before would then differ from the expected one.
    ChatsLocalStorage& chats = start();
    sql(QStringLiteral("CREATE INDEX MessagesDateTimeIndex ON Messages (chatId, dateTime)"));
    sql(QStringLiteral("INSERT INTO Messages(chatId, dateTime) VALUES(2, 10), (3, 30), (4, 20)"));
    const auto order = [&chats] {
        QList<qint64> ids;
        EXPECT_TRUE(chats.getChatIdsOrderedByLastMessage(ids));
        return ids;
    };
    // The load may already read the order on its way. Asking twice after it covers the first use
    // of a kept order and its reuse.
    QList<_Chat> loaded;
    ASSERT_TRUE(chats.loadAllChats(loaded, false));
    EXPECT_EQ(order(), (QList<qint64>{3, 4, 2}));
    EXPECT_EQ(order(), (QList<qint64>{3, 4, 2}));

    sql(QStringLiteral("INSERT INTO Messages(chatId, dateTime) VALUES(2, 50)"));
    EXPECT_EQ(order(), (QList<qint64>{2, 3, 4})) << "a committed write";

    // The write stays open in the transaction, so 60 puts chat 4 in front only if the storage
    // notices uncommitted changes of its own connection. After the rollback the order read in
    // between must not be handed out again.
    ASSERT_TRUE(chats.transaction());
    sql(QStringLiteral("INSERT INTO Messages(chatId, dateTime) VALUES(4, 60)"));
    EXPECT_EQ(order(), (QList<qint64>{4, 2, 3})) << "a write not committed yet";
    ASSERT_TRUE(chats.rollback());
    EXPECT_EQ(order(), (QList<qint64>{2, 3, 4})) << "the write rolled back";

    {
        // Qt wants the query and the database object gone before removeDatabase, which the
        // enclosing block sees to. The new time 70 puts chat 3 in front of 2 with 50 and 4 with
        // 20.
        QSqlDatabase other = QSqlDatabase::addDatabase(new zorvek::QSQLiteDriver, QStringLiteral("chats-order-other"));
        other.setDatabaseName(db_.databaseName());
        ASSERT_TRUE(other.open());
        QSqlQuery write(other);
        ASSERT_TRUE(write.exec(QStringLiteral("INSERT INTO Messages(chatId, dateTime) VALUES(3, 70)")));
        write.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("chats-order-other"));
    EXPECT_EQ(order(), (QList<qint64>{3, 2, 4})) << "another connection's commit";

    sql(QStringLiteral("DELETE FROM Messages"));
    EXPECT_TRUE(order().isEmpty());
}

// The members of all chats come in one read and the creation dates with the
// rows; each chat still gets exactly its own members and earliest message.
TEST_F(ChatsStorageTest, LoadingReadsEachChatsMembersAndEarliestMessage)
{
    // The messages of a and b are inserted in turn, and a's later one comes first. The expected
    // dates, 300 for a and 50 for b, come out only if the smallest time is taken for each chat
    // separately.
    ChatsLocalStorage& chats = start();
    const qint64 c1 = addContact();
    const qint64 c2 = addContact();
    const qint64 a = addChat(chats);
    const qint64 b = addChat(chats);
    const qint64 hiddenAlone = addChat(chats, true);
    ASSERT_TRUE(chats.addChatUsers(a, {ChatUserEntry{c1, 0, QString()}, ChatUserEntry{c2, 3, QStringLiteral("x")}}));
    ASSERT_TRUE(chats.addChatUsers(b, {ChatUserEntry{c2, 1, QString()}}));
    sql(QStringLiteral("INSERT INTO Messages(chatId, dateTime) VALUES(%1, 900), (%2, 50), (%1, 300), (%2, 70)")
            .arg(a)
            .arg(b));
    // Loads without orphan removal, so hiddenAlone and the chats without members stay. The result
    // is keyed by id and does not depend on the order of the list.
    const auto load = [&chats] {
        QList<_Chat> loaded;
        EXPECT_TRUE(chats.loadAllChats(loaded, false));
        QHash<qint64, _Chat> byId;
        for (const _Chat& chat : loaded)
            byId.insert(chat.id, chat);
        return byId;
    };
    QHash<qint64, _Chat> loaded = load();
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded[a].members, (ChatMembers{{c1, ChatMemberInfo{0, QString()}},
                                                                {c2, ChatMemberInfo{3, QStringLiteral("x")}}}));
    EXPECT_EQ(loaded[b].members, (ChatMembers{{c2, ChatMemberInfo{1, QString()}}}));
    EXPECT_TRUE(loaded[hiddenAlone].members.isEmpty());
    EXPECT_EQ(loaded[a].creationDate.toMSecsSinceEpoch(), 300);
    EXPECT_EQ(loaded[b].creationDate.toMSecsSinceEpoch(), 50);
    EXPECT_EQ(loaded[hiddenAlone].creationDate.toMSecsSinceEpoch(), 0);

    // The orphans go as the orphans statement's SQL selects them, the
    // flags compared as SQL compares them.
    const qint64 visibleAlone = addChat(chats);
    // A NULL in hidden is not equal to 0 in SQL, so the chat without members is no orphan and
    // stays. In the same way a temporary value of 2 is not 1, and that chat stays too.
    // temporaryHidden goes although it is hidden: that flag protects only chats without members.
    const qint64 nullHiddenAlone = addChat(chats);
    const qint64 temporaryHidden = addChat(chats, true, true);
    const qint64 temporaryTwo = addChat(chats);
    ASSERT_TRUE(chats.addChatUsers(temporaryTwo, {ChatUserEntry{c1, 0, QString()}}));
    sql(QStringLiteral("UPDATE Chats SET hidden = NULL WHERE id = %1").arg(nullHiddenAlone));
    sql(QStringLiteral("UPDATE Chats SET temporary = 2 WHERE id = %1").arg(temporaryTwo));
    QList<_Chat> kept;
    ASSERT_TRUE(chats.loadAllChats(kept, true));
    QList<qint64> keptIds;
    for (const _Chat& chat : kept)
        keptIds << chat.id;
    EXPECT_EQ(keptIds, (QList<qint64>{a, b, hiddenAlone, nullHiddenAlone, temporaryTwo}));
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM Chats ORDER BY id")),
              (QStringList{QString::number(a), QString::number(b), QString::number(hiddenAlone),
                           QString::number(nullHiddenAlone), QString::number(temporaryTwo)}));
    Q_UNUSED(visibleAlone);
    Q_UNUSED(temporaryHidden);
    EXPECT_FALSE(inTransaction());
    // These two were needed for the comparison only. Without them three chats remain, which the
    // size check after the next load counts on.
    for (const qint64 id : {nullHiddenAlone, temporaryTwo})
        ASSERT_TRUE(chats.deleteChat(id));

    // Without the messages table the chats still load, dated at the epoch.
    sql(QStringLiteral("DROP TABLE Messages"));
    loaded = load();
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded[a].creationDate.toMSecsSinceEpoch(), 0);
    EXPECT_EQ(loaded[a].members.size(), 2);
    EXPECT_EQ(loaded[a].chatName, QStringLiteral("group"));
}

// Member rows written chat after chat in turn come out of the one-pass read
// in table order, not grouped by chat; each chat still gets its own.
TEST_F(ChatsStorageTest, MembersAddedToChatsInTurnLoadWithTheirChats)
{
    // Members are added to b, a, b and a, so neighbouring rows belong to different chats. A read
    // that closes a chat's member list when the id changes would lose the second member of each.
    ChatsLocalStorage& chats = start();
    const qint64 c1 = addContact();
    const qint64 c2 = addContact();
    const qint64 c3 = addContact();
    const qint64 a = addChat(chats);
    const qint64 b = addChat(chats);
    const qint64 hiddenAlone = addChat(chats, true);
    ASSERT_TRUE(chats.addChatUsers(b, {ChatUserEntry{c2, 1, QString()}}));
    ASSERT_TRUE(chats.addChatUsers(a, {ChatUserEntry{c1, 0, QString()}}));
    ASSERT_TRUE(chats.addChatUsers(b, {ChatUserEntry{c1, 2, QStringLiteral("d")}}));
    ASSERT_TRUE(chats.addChatUsers(a, {ChatUserEntry{c3, 3, QStringLiteral("x")}}));

    QList<_Chat> loaded;
    // Orphan removal is on, so a chat whose members were not matched to it would be deleted as
    // well, which the count at the end would show.
    ASSERT_TRUE(chats.loadAllChats(loaded, true));
    QList<qint64> ids;
    QHash<qint64, ChatMembers> members;
    for (const _Chat& chat : loaded) {
        ids << chat.id;
        members.insert(chat.id, chat.members);
    }
    EXPECT_EQ(ids, (QList<qint64>{a, b, hiddenAlone}));
    EXPECT_EQ(members[a], (ChatMembers{{c1, ChatMemberInfo{0, QString()}},
                                                         {c3, ChatMemberInfo{3, QStringLiteral("x")}}}));
    EXPECT_EQ(members[b], (ChatMembers{{c2, ChatMemberInfo{1, QString()}},
                                                         {c1, ChatMemberInfo{2, QStringLiteral("d")}}}));
    EXPECT_TRUE(members[hiddenAlone].isEmpty());
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM Chats")), QStringList{QStringLiteral("3")});
}

// A storage that starts before the messages table exists loads its chats at
// every start, not only at the first.
TEST_F(ChatsStorageTest, LoadingWithoutMessagesTableFromTheStart)
{
    ChatsLocalStorage& chats = start();
    sql(QStringLiteral("DROP TABLE Messages"));
    const qint64 contact = addContact();
    const qint64 id = addChat(chats);
    ASSERT_TRUE(chats.addChatUsers(id, {ChatUserEntry{contact, 1, QString()}}));
    // The same storage loads three times. A date read that fails in one load must not make the
    // next fail, and the missing dates must not count against the chat as an orphan.
    for (int load = 0; load < 3; ++load) {
        QList<_Chat> loaded;
        ASSERT_TRUE(chats.loadAllChats(loaded, true)) << load;
        ASSERT_EQ(loaded.size(), 1) << load;
        EXPECT_EQ(loaded[0].id, id);
        EXPECT_EQ(loaded[0].members.size(), 1);
        EXPECT_EQ(loaded[0].creationDate.toMSecsSinceEpoch(), 0);
    }
}

}  // namespace

// A read of the members that breaks off part-way tells nothing about the
// chats it did not reach: none of them is taken for an orphan and deleted.
TEST_F(ChatsStorageTest, MembersReadBrokenOffDeletesNoChatWithMembers)
{
    // Three cases side by side: first has a readable member, second one that fails to read, and
    // alone has none. Only alone may be deleted.
    ChatsLocalStorage& chats = start();
    const qint64 c1 = addContact();
    const qint64 c2 = addContact();
    const qint64 first = addChat(chats);
    const qint64 second = addChat(chats);
    const qint64 alone = addChat(chats);
    ASSERT_TRUE(chats.addChatUsers(first, {ChatUserEntry{c1, 0, QString()}}));
    ASSERT_TRUE(chats.addChatUsers(second, {ChatUserEntry{c2, 0, QString()}}));
    // The member rows behind a view whose second row fails to read, as a
    // damaged page would: abs() of the smallest integer overflows.
    sql(QStringLiteral("PRAGMA foreign_keys=OFF"));
    // The view made below takes over the table's name, so the storage's reads of ChatUsers go
    // through abs().
    sql(QStringLiteral("ALTER TABLE ChatUsers RENAME TO ChatUserRows"));
    // The subtraction gives -9223372036854775808. Its absolute value is one more than a signed
    // 64-bit integer can hold, and SQLite's abs() reports an error for it.
    sql(QStringLiteral("UPDATE ChatUserRows SET role = -9223372036854775807 - 1 WHERE chatId = %1").arg(second));
    sql(QStringLiteral("CREATE VIEW ChatUsers AS SELECT id, chatId, contactId, abs(role) AS role, description "
                       "FROM ChatUserRows ORDER BY chatId"));

    QList<_Chat> loaded;
    // The load as a whole still succeeds. The chat that could not be read completely is missing
    // from the list, but its row stays, so a later load can still find it.
    ASSERT_TRUE(chats.loadAllChats(loaded, true));
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM Chats ORDER BY id")),
              (QStringList{QString::number(first), QString::number(second)}))
        << "the chat whose members were not read stays stored; only the one without any goes";
    QList<qint64> ids;
    for (const _Chat& chat : loaded)
        ids << chat.id;
    EXPECT_EQ(ids, QList<qint64>{first}) << "a chat whose members cannot be read is left out of the load";
    Q_UNUSED(alone);
}

// An earliest message that cannot be read dates its chat at the epoch; the
// chats after it in the table are loaded all the same.
TEST_F(ChatsStorageTest, EarliestMessageUnreadableDatesItsChatAtTheEpochAndLoadsTheRest)
{
    // Each chat gets a member, so none of them is an orphan and a missing date can only come from
    // the unreadable message.
    ChatsLocalStorage& chats = start();
    const qint64 contact = addContact();
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i) {
        ids << addChat(chats);
        ASSERT_TRUE(chats.addChatUsers(ids.last(), {ChatUserEntry{contact, 0, QString()}}));
    }
    // The middle chat's message time fails to read, as a damaged page would:
    // abs() of the smallest integer overflows.
    sql(QStringLiteral("ALTER TABLE Messages RENAME TO MessageRows"));
    sql(QStringLiteral("INSERT INTO MessageRows(chatId, dateTime) VALUES(%1, 500), (%2, -9223372036854775807 - 1), "
                       "(%3, 700)")
            .arg(ids[0])
            .arg(ids[1])
            .arg(ids[2]));
    sql(QStringLiteral("CREATE VIEW Messages AS SELECT id, chatId, abs(dateTime) AS dateTime FROM MessageRows"));

    // Both ways of loading must cope with the failing row, and with removal switched on the chat
    // must not be deleted for it.
    for (const bool removeOrphans : {false, true}) {
        QList<_Chat> loaded;
        ASSERT_TRUE(chats.loadAllChats(loaded, removeOrphans));
        QHash<qint64, qint64> created;
        for (const _Chat& chat : loaded) {
            EXPECT_EQ(chat.members.size(), 1) << chat.id;
            created.insert(chat.id, chat.creationDate.toMSecsSinceEpoch());
        }
        // The 700 of the third chat is the point: it shows that the load went on after the failure
        // in the middle.
        EXPECT_EQ(created, (QHash<qint64, qint64>{{ids[0], 500}, {ids[1], 0}, {ids[2], 700}})) << removeOrphans;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Chats")).toInt(), 3);
}
