/*
 * Upgrades the tables of an existing container to the current schema, one version at a time. The
 * switch enters at the stored version and falls through the later cases, so a container at version
 * 13 runs cases 13, 14 and 15. Each case adds the columns of one version, and some also fill them.
 */
#include "chatslocalstorage.h"

#include <QLoggingCategory>
#include <QSqlError>

namespace {

Q_LOGGING_CATEGORY(lcChatsStorageMigration, "c.chats.st")

// A draft with text and a message id replies to that message.
constexpr int kChatsMigratedDraftType = 1;

}  // namespace

// Returning false stops the upgrade at a required column. Failures in the steps up to version 10
// are logged and passed over, so the later cases still run.
bool ChatsLocalStorage::migrate(int fromVersion)
{
    if (fromVersion < 0 || fromVersion >= kVersion)
        return true;
    // The version record and the commit of the base close this transaction:
    // a failed required step leaves schema and version as they were.
    transaction();
    QSqlQuery query(database_);
    // Runs one step; a failure is logged and reported.
    const auto run = [&](const char* sql) {
        // The one query object serves all the steps, so the previous statement is released before
        // the next is executed.
        query.finish();
        if (query.exec(QString::fromLatin1(sql)))
            return true;
        const QString error = query.lastError().text();
        if (!error.isEmpty())
            qCWarning(lcChatsStorageMigration) << objectName() << "migrate" << error;
        return false;
    };
    switch (fromVersion) {
    case 0:
        run("ALTER TABLE Chats ADD COLUMN draft TEXT NOT NULL DEFAULT ''");
        Q_FALLTHROUGH();
    case 1:
        run("ALTER TABLE Chats ADD COLUMN options INTEGER DEFAULT 0");
        Q_FALLTHROUGH();
    case 2:
        run("ALTER TABLE Chats ADD COLUMN knownCertificates TEXT");
        Q_FALLTHROUGH();
    case 3:
        run("ALTER TABLE Chats ADD COLUMN draftReplyId INTEGER DEFAULT 0");
        Q_FALLTHROUGH();
    case 4:
        run("ALTER TABLE Chats ADD COLUMN chatBigAvatar TEXT");
        Q_FALLTHROUGH();
    case 5:
        run("ALTER TABLE Chats ADD COLUMN draftType INTEGER");
        // Rows that don't match keep NULL in draftType, since the new column has no default. The
        // temporary Latin-1 bytes live until the end of the full expression, which covers the call
        // to run.
        run(QStringLiteral("UPDATE Chats SET draftType = %1 WHERE draftReplyId <> 0 AND draft <> ''")
                .arg(kChatsMigratedDraftType)
                .toLatin1()
                .constData());
        Q_FALLTHROUGH();
    case 6:
        run("ALTER TABLE Chats ADD COLUMN properties INTEGER DEFAULT 0");
        Q_FALLTHROUGH();
    case 7:
        run("ALTER TABLE ChatUsers ADD COLUMN description TEXT DEFAULT ''");
        Q_FALLTHROUGH();
    case 8:
        // The second column is tried only after the first was added.
        if (run("ALTER TABLE Chats ADD COLUMN parentUrl TEXT DEFAULT ''"))
            run("ALTER TABLE Chats ADD COLUMN referrer TEXT DEFAULT ''");
        Q_FALLTHROUGH();
    case 9:
        if (run("ALTER TABLE Chats ADD COLUMN modifiedTimestamp INTEGER DEFAULT 0;"))
            run("UPDATE Chats SET modifiedTimestamp = 0;");
        Q_FALLTHROUGH();
    case 10:
        if (run("ALTER TABLE Chats ADD COLUMN lastServiceMessageId TEXT DEFAULT '';"))
            run("UPDATE Chats SET lastServiceMessageId = '';");
        Q_FALLTHROUGH();
    case 11:
        if (run("ALTER TABLE Chats ADD COLUMN hidden INTEGER DEFAULT 0;"))
            run("UPDATE Chats SET hidden = 0;");
        // From here on, a column that can't be added ends the migration with false.
        if (!run("ALTER TABLE Chats ADD COLUMN firstMessageId INTEGER DEFAULT 0;")
            || !run("ALTER TABLE Chats ADD COLUMN firstServiceMessage TEXT DEFAULT '';"))
            return false;
        Q_FALLTHROUGH();
    case 12:
        if (!run("ALTER TABLE Chats ADD COLUMN temporary INTEGER DEFAULT 0;"))
            return false;
        // The result may be ignored: the column's default already gives existing rows 0.
        run("UPDATE Chats SET temporary = 0;");
        Q_FALLTHROUGH();
    case 13:
        if (!run("ALTER TABLE Chats ADD COLUMN lastReadServerMessageId INTEGER DEFAULT 0;"))
            return false;
        run("UPDATE Chats SET lastReadServerMessageId = 0;");
        if (!run("ALTER TABLE Chats ADD COLUMN draftTextEntities TEXT DEFAULT '';"))
            return false;
        Q_FALLTHROUGH();
    case 14:
        if (!run("ALTER TABLE Chats ADD COLUMN unreadMentionsCount INTEGER DEFAULT 0;"))
            return false;
        run("UPDATE Chats SET unreadMentionsCount = 0;");
        Q_FALLTHROUGH();
    case 15:
        // The last case is kVersion - 1. A new schema version needs a higher kVersion and a
        // further case, with this break turned into a fallthrough.
        if (!run("ALTER TABLE Chats ADD COLUMN unreadMentionMessageIds TEXT DEFAULT '';"))
            return false;
        break;
    default:
        break;
    }
    query.finish();
    return true;
}
