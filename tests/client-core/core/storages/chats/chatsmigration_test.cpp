#include "client-core/core/storages/storagedbtest.h"
#include "core/storages/chatslocalstorage.h"

namespace {

// The Chats table as version 5 wrote it (no draftType and later columns).
const char kChatsVersion5[] =
    "CREATE TABLE Chats(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,idOnServer INTEGER DEFAULT 0,chatName TEXT "
    "DEFAULT '',chatAvatar TEXT,unreadMessagesCount INTEGER DEFAULT 0,missedCallsCount INTEGER DEFAULT "
    "0,senderDisplayName TEXT,type INTEGER DEFAULT 0,draft TEXT NOT NULL DEFAULT '',options INTEGER DEFAULT "
    "0,knownCertificates TEXT,draftReplyId INTEGER DEFAULT 0,chatBigAvatar TEXT)";
const char kChatUsersVersion5[] =
    "CREATE TABLE ChatUsers(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,chatId INTEGER NOT NULL,contactId INTEGER "
    "NOT NULL,role INTEGER DEFAULT 0,UNIQUE(chatId,contactId))";

class ChatsMigrationTest : public StorageDbTest
{
protected:
    void SetUp() override
    {
        StorageDbTest::SetUp();
        sql(QString::fromLatin1(kChatsVersion5));
        sql(QString::fromLatin1(kChatUsersVersion5));
        sql(QStringLiteral("INSERT INTO Chats(id, draft, draftReplyId) VALUES(5, 'reply', 9), (6, '', 9), "
                           "(7, 'text', 0)"));
        sql(QStringLiteral("INSERT INTO storageMigrationVersionsTable(key, value) VALUES('ChatsLocalStorageInterface', "
                           "'5')"));
    }
};

TEST_F(ChatsMigrationTest, Version5GainsTheLaterColumnsAndReplyDrafts)
{
    ChatsLocalStorage chats(nullptr, db_);
    ASSERT_TRUE(chats.initialize());
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM storageMigrationVersionsTable")).toString(),
              QStringLiteral("16"));
    EXPECT_EQ(rows(QStringLiteral("SELECT id, draftType FROM Chats ORDER BY id")),
              (QStringList{QStringLiteral("5|1"), QStringLiteral("6|NULL"), QStringLiteral("7|NULL")}));
    const QStringList chatColumns = columns(QStringLiteral("Chats"));
    for (const char* column : {"properties", "parentUrl", "referrer", "modifiedTimestamp", "lastServiceMessageId",
                               "hidden", "firstMessageId", "firstServiceMessage", "temporary",
                               "lastReadServerMessageId", "draftTextEntities", "unreadMentionsCount",
                               "unreadMentionMessageIds"})
        EXPECT_TRUE(chatColumns.contains(QLatin1String(column))) << column;
    EXPECT_TRUE(columns(QStringLiteral("ChatUsers")).contains(QStringLiteral("description")));

    QList<_Chat> loaded;
    ASSERT_TRUE(chats.loadAllChats(loaded, false));
    EXPECT_EQ(loaded.size(), 3);
    EXPECT_FALSE(inTransaction());
}

TEST_F(ChatsMigrationTest, FailingRequiredStepChangesNothing)
{
    // A half-migrated table: the required step of version 12 cannot add its
    // column again.
    sql(QStringLiteral("ALTER TABLE Chats ADD COLUMN temporary INTEGER DEFAULT 0"));
    const QStringList before = columns(QStringLiteral("Chats"));
    {
        ChatsLocalStorage chats(nullptr, db_);
        EXPECT_FALSE(chats.initialize());
    }
    EXPECT_EQ(columns(QStringLiteral("Chats")), before);
    EXPECT_FALSE(before.contains(QStringLiteral("draftType"))) << "the earlier steps go with the rollback";
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM storageMigrationVersionsTable")).toString(),
              QStringLiteral("5"));
    EXPECT_FALSE(inTransaction());
}

TEST_F(ChatsMigrationTest, CurrentVersionRunsNoStep)
{
    sql(QStringLiteral("UPDATE storageMigrationVersionsTable SET value = '16'"));
    ChatsLocalStorage chats(nullptr, db_);
    EXPECT_TRUE(chats.initialize());
    EXPECT_FALSE(columns(QStringLiteral("Chats")).contains(QStringLiteral("draftType")));
}

}  // namespace
