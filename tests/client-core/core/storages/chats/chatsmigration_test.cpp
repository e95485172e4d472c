/*
 * Starts the current chats storage on databases of older schema versions and checks the columns,
 * the loaded chats and the recorded version afterwards. Committed fixture files serve the regular
 * migration; databases written during the test, with extra statements on top, serve failing steps
 * and versions that need no step. Both kinds are opened from the test's own directory, so the
 * committed files stay as they are. What is expected depends on the starting version: a column the
 * version already had must keep the fixture's value, and one added later must read as empty or
 * zero.
 */
#include "chatsfixtures.h"

#include "client-core/core/storages/storagedbtest.h"
#include "core/storages/chatslocalstorage.h"

#include <QFile>

#include <algorithm>

namespace {

using namespace chatsfixtures;

// Columns added by ALTER TABLE stand at the end in the order of the steps, which need not be the
// order of a freshly created table. Only the set of names is compared, so both sides are sorted.
QStringList chatsMigrationSorted(QStringList names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The open functions put another file behind db_, so call one of them before creating a storage.
// The storages of one loop round must be gone before the next round opens its file.
class ChatsMigrationTest : public StorageDbTest
{
protected:
    // A copy of the committed fixture in place of the test's database.
    void openFixture(int version)
    {
        const QString copy = dir_.filePath(QStringLiteral("chats-fixture-v%1.db").arg(version));
        // QFile::copy does not overwrite, so a file left under this name would make it fail.
        QFile::remove(copy);
        // A failed assertion ends only this helper. The calling test goes on, with the database
        // that was open before.
        ASSERT_TRUE(QFile::copy(fixturePath(version), copy)) << fixturePath(version).toStdString();
        // The copy takes over the permissions of its source. From a read-only source tree it could
        // not be written to, and the migration would fail for that reason alone.
        QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        reopen(copy);
    }
    // A fixture written afresh with statements of the test's own after it.
    void openWritten(int version, const QStringList& extra)
    {
        const QString path = dir_.filePath(QStringLiteral("chats-written-v%1.db").arg(version));
        // writeFixture returns an error text, and an empty one means success.
        ASSERT_EQ(writeFixture(path, version, extra), QString());
        reopen(path);
    }
    // Several rows for the key would come out joined, such as "16,16", and no row as an empty
    // string. Either fails the comparison with a single number.
    QString storedVersion() const
    {
        return rows(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE "
                                   "key='ChatsLocalStorageInterface'"))
            .join(QLatin1Char(','));
    }
};

TEST_F(ChatsMigrationTest, EveryOlderVersionMigratesToTheCurrentSchema)
{
    for (int version = kOldestVersion; version <= kNewestOlderVersion; ++version) {
        SCOPED_TRACE(version);
        openFixture(version);
        // The message storage's table, which the creation dates come from.
        sql(QStringLiteral("CREATE TABLE Messages(id INTEGER PRIMARY KEY, chatId INTEGER, dateTime INTEGER)"));
        // The earlier time comes second, so the expected creation date 1500000000100 shows that
        // the smallest time is used.
        sql(QStringLiteral("INSERT INTO Messages(chatId, dateTime) VALUES(2, 1500000000900), (2, 1500000000100)"));
        // Held by pointer so that the storage can be destroyed before the second start further
        // down.
        auto chats = std::make_unique<ChatsLocalStorage>(nullptr, db_);
        ASSERT_TRUE(chats->initialize());
        EXPECT_FALSE(inTransaction());
        EXPECT_EQ(storedVersion(), QStringLiteral("16"));
        EXPECT_EQ(chatsMigrationSorted(columns(QStringLiteral("Chats"))), chatsMigrationSorted(currentChatsColumns()));
        EXPECT_EQ(columns(QStringLiteral("ChatUsers")),
                  (QStringList{QStringLiteral("id"), QStringLiteral("chatId"), QStringLiteral("contactId"),
                               QStringLiteral("role"), QStringLiteral("description")}));

        // Reply drafts get their type when the column comes; a later build's
        // stored type stays.
        const QString teamDraftType = version < 4 ? QStringLiteral("NULL")
                                      : version <= 5 ? QStringLiteral("1")
                                                     : QString::number(kStoredTeamDraftType);
        // Below version 4 the fixture's draft has no reply id, so its type stays NULL. Versions 4
        // and 5 have the reply id but no type, and the migration fills in 1. From 6 on the type is
        // stored already and must not be overwritten.
        EXPECT_EQ(rows(QStringLiteral("SELECT id, draftType FROM Chats ORDER BY id")),
                  (QStringList{QStringLiteral("2|") + teamDraftType, QStringLiteral("3|NULL"),
                               QStringLiteral("4|NULL")}));

        QList<_Chat> loaded;
        // Loaded without orphan removal, as all three chats must be present for the comparisons
        // and for the second start.
        ASSERT_TRUE(chats->loadAllChats(loaded, false));
        ASSERT_EQ(loaded.size(), 3);
        // The id must be among the loaded chats, since the search result is dereferenced directly.
        // The chat is returned as a copy.
        const auto find = [&loaded](qint64 id) {
            return *std::find_if(loaded.cbegin(), loaded.cend(), [id](const _Chat& chat) { return chat.id == id; });
        };
        const _Chat team = find(kTeamChat);
        EXPECT_EQ(team.idOnServer, kTeamServerId);
        EXPECT_EQ(team.chatName, QStringLiteral("Team"));
        EXPECT_EQ(team.chatAvatar, QByteArray("avatar"));
        EXPECT_EQ(team.unreadMessagesCount, 4);
        EXPECT_EQ(team.missedCallsCount, 1);
        EXPECT_EQ(team.senderDisplayName, QStringLiteral("Me"));
        EXPECT_EQ(team.type, 1);
        EXPECT_EQ(team.creationDate.toMSecsSinceEpoch(), 1500000000100);
        // Each threshold below is the first version whose fixture holds the value. Starting from
        // version 4, for instance, the draft text, the reply id and the mute bit are kept, while
        // the big avatar from 5 and the properties from 7 come out empty.
        EXPECT_EQ(team.draft.text, version >= 1 ? QStringLiteral("see you") : QString());
        EXPECT_EQ(team.draft.messageId, version >= 4 ? kTeamReplyId : 0);
        EXPECT_EQ(team.draft.textEntities, version >= 14 ? QByteArray("{}") : QByteArray());
        EXPECT_EQ(team.muted, version >= 2);
        EXPECT_EQ(team.chatBigAvatar, version >= 5 ? QByteArray("big avatar") : QByteArray());
        EXPECT_EQ(team.properties, CoreApi::ChatProperties::fromBits(version >= 7 ? kTeamProperties : 0));
        EXPECT_EQ(team.parentUrl, version >= 9 ? QStringLiteral("https://example.org/team") : QString());
        EXPECT_EQ(team.referrer, version >= 9 ? QStringLiteral("ref") : QString());
        EXPECT_EQ(team.lastReadServerMessageId, version >= 14 ? kTeamLastReadServerMessageId : 0);
        EXPECT_EQ(team.unreadMentionsCount, version >= 15 ? 1 : 0);
        // Even version 15 has only the number of mentions; the column for their ids comes with the
        // last step. The ids are therefore empty while the count may be 1.
        EXPECT_TRUE(team.unreadMentionMessageIds.isEmpty());
        EXPECT_FALSE(team.temporary);
        const QString lead = version >= 8 ? QStringLiteral("lead") : QString();
        EXPECT_EQ(team.members, (ChatMembers{{1, ChatMemberInfo{2, lead}},
                                                               {2, ChatMemberInfo{0, QString()}}}));
        EXPECT_EQ(find(kSingleChat).members, (ChatMembers{{2, ChatMemberInfo{1, QString()}}}));
        EXPECT_EQ(find(kNotesChat).hidden, version >= 12);

        ChatKnownCertificates certificates;
        EXPECT_TRUE(chats->getChatKnownCertificates(kTeamChat, certificates));
        EXPECT_EQ(certificates, version >= 3 ? ChatKnownCertificates{qMakePair(kTeamCertificateKey, teamCertificate())}
                                             : ChatKnownCertificates{});
        EXPECT_EQ(chats->getMaxChatsModifiedTimestamp().toMSecsSinceEpoch(), version >= 10 ? kTeamModified : 0);
        EXPECT_EQ(rows(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'ChatsModifiedTimestampIndex'")),
                  QStringList{QStringLiteral("ChatsModifiedTimestampIndex")})
            << "made once the column is there";
        EXPECT_EQ(chats->getChatLastServiceMessageId(kTeamChat), version >= 11 ? QStringLiteral("svc-9") : QString());
        EXPECT_EQ(chats->getChatFirstMessages(kTeamChat),
                  version >= 12 ? qMakePair(kTeamFirstMessageId, QStringLiteral("svc-1")) : qMakePair(qint64(0), QString()));

        // The later columns take writes, and ids go on above the stored ones.
        EXPECT_TRUE(chats->setChatUnreadMentions(kTeamChat, 2, {7, 8}));
        EXPECT_TRUE(chats->setChatTemporary(kNotesChat, true));
        EXPECT_TRUE(chats->setChatUserDescription(kTeamChat, 2, QStringLiteral("new")));
        qint64 reserved = 0;
        EXPECT_TRUE(chats->reserveNextChatId(reserved));
        EXPECT_EQ(reserved, kNotesChat + 1);

        // The next start has nothing to do.
        chats.reset();
        // This time the names are compared unsorted: a second start may not even change the order
        // of the columns.
        const QStringList migrated = columns(QStringLiteral("Chats"));
        ChatsLocalStorage again(nullptr, db_);
        ASSERT_TRUE(again.initialize());
        EXPECT_EQ(columns(QStringLiteral("Chats")), migrated);
        QList<_Chat> reloaded;
        // The notes chat was marked temporary above, so a load with removal drops it. The other
        // two have members and stay.
        ASSERT_TRUE(again.loadAllChats(reloaded, true));
        EXPECT_EQ(reloaded.size(), 2) << "the temporary chat goes";
    }
}

TEST_F(ChatsMigrationTest, FailingRequiredStepChangesNothing)
{
    // Half-migrated tables: a column of a later build is there already, so
    // its required step cannot add it; in the first cases earlier steps of
    // the same run succeeded before.
    const struct
    {
        int version;
        const char* present;
    } cases[] = {
        {5, "unreadMentionMessageIds TEXT"}, {11, "firstServiceMessage TEXT"}, {12, "temporary INTEGER"},
        {13, "draftTextEntities TEXT"},       {14, "unreadMentionsCount INTEGER"}, {15, "unreadMentionMessageIds TEXT"},
    };
    // The column added beforehand makes the step's own ALTER TABLE fail with a duplicate name.
    // From version 5 with the column of the last step present, the steps in between have already
    // run, so the rollback must undo them as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        openWritten(c.version, {QStringLiteral("ALTER TABLE Chats ADD COLUMN ") + QLatin1String(c.present)});
        const QStringList chatsBefore = columns(QStringLiteral("Chats"));
        const QStringList usersBefore = columns(QStringLiteral("ChatUsers"));
        // Whole rows are kept as well as column names, because a step that only fills in values,
        // like the draft types, would not show in the names.
        const QStringList rowsBefore = rows(QStringLiteral("SELECT * FROM Chats ORDER BY id"));
        {
            ChatsLocalStorage chats(nullptr, db_);
            EXPECT_FALSE(chats.initialize());
        }
        EXPECT_FALSE(inTransaction());
        EXPECT_EQ(columns(QStringLiteral("Chats")), chatsBefore);
        EXPECT_EQ(columns(QStringLiteral("ChatUsers")), usersBefore);
        EXPECT_EQ(rows(QStringLiteral("SELECT * FROM Chats ORDER BY id")), rowsBefore)
            << "the draft types of the version-5 step go with the rollback";
        // The old number must stay, so that the next start begins with the same step again.
        EXPECT_EQ(storedVersion(), QString::number(c.version));
    }
}

TEST_F(ChatsMigrationTest, CurrentOrLaterVersionRunsNoStep)
{
    for (const char* stored : {"16", "17"}) {
        SCOPED_TRACE(stored);
        // Only the recorded number changes; the tables keep their version 5 columns. Any step that
        // ran in spite of it would add a column and show in the comparison.
        openWritten(5, {QStringLiteral("UPDATE storageMigrationVersionsTable SET value = '%1'")
                            .arg(QLatin1String(stored))});
        const QStringList before = columns(QStringLiteral("Chats"));
        ChatsLocalStorage chats(nullptr, db_);
        // The result is left open, since the tables lack later columns. What counts is that
        // neither the columns nor the recorded version change, also for 17, which is higher than
        // this build's 16.
        chats.initialize();
        EXPECT_EQ(columns(QStringLiteral("Chats")), before);
        EXPECT_EQ(storedVersion(), QLatin1String(stored));
    }
}

}  // namespace
