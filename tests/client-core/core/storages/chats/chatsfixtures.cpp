/*
 * Writes databases in the shape of older chats schemas, for tests that migrate them. Two tables
 * drive it: one gives the later columns of Chats, the other the stored values, and both tag their
 * entries with the version that introduced the column. chatsFixtureSchema and chatsFixtureContent
 * filter them by the wanted version and turn the rest into SQL, and writeFixture hands schema,
 * content and the caller's extra statements on in that order. The remaining functions give the
 * tests the expected certificate, the current column names and the paths of the kept databases.
 */
#include "chatsfixtures.h"

#include "client-core/core/storages/olderdatabase.h"

#include <QFileInfo>

namespace chatsfixtures {

namespace {

const char* const kChatsFixtureVersionsTable =
    "CREATE TABLE IF NOT EXISTS storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)";
// ChatUsers refers to this table by a foreign key, so it has to exist although only an id and a
// name are needed.
const char* const kChatsFixtureContacts =
    "CREATE TABLE IF NOT EXISTS Contacts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT)";
// The Chats columns of the first build; every later build added its columns
// at the end.
const char* const kChatsFixtureFirstColumns =
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,idOnServer INTEGER DEFAULT 0,chatName TEXT DEFAULT '',chatAvatar "
    "TEXT,unreadMessagesCount INTEGER DEFAULT 0,missedCallsCount INTEGER DEFAULT 0,senderDisplayName TEXT,type "
    "INTEGER DEFAULT 0";
// SQLite takes table constraints only after the last column, so these keys are appended behind the
// optional description column.
const char* const kChatUsersFixtureKeys =
    "FOREIGN KEY(contactId) REFERENCES Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE,FOREIGN KEY(chatId) "
    "REFERENCES Chats(id) ON UPDATE CASCADE ON DELETE CASCADE,UNIQUE(chatId,contactId)";

// A column and the first version whose schema has it.
struct ChatsFixtureColumn
{
    int since;
    const char* definition;
};

// Columns are added in the order of this list, so a new entry belongs at the end. Version 6 takes
// the first six entries and so has 14 columns with the eight of the first build. Version 8 has no
// entry because its change was to ChatUsers.
const ChatsFixtureColumn kChatsFixtureLaterColumns[] = {
    {1, "draft TEXT NOT NULL DEFAULT ''"},
    {2, "options INTEGER DEFAULT 0"},
    {3, "knownCertificates TEXT"},
    {4, "draftReplyId INTEGER DEFAULT 0"},
    {5, "chatBigAvatar TEXT"},
    {6, "draftType INTEGER"},
    {7, "properties INTEGER DEFAULT 0"},
    {9, "parentUrl TEXT DEFAULT ''"},
    {9, "referrer TEXT DEFAULT ''"},
    {10, "modifiedTimestamp INTEGER DEFAULT 0"},
    {11, "lastServiceMessageId TEXT DEFAULT ''"},
    {12, "hidden INTEGER DEFAULT 0"},
    {12, "firstMessageId INTEGER DEFAULT 0"},
    {12, "firstServiceMessage TEXT DEFAULT ''"},
    {13, "temporary INTEGER DEFAULT 0"},
    {14, "lastReadServerMessageId INTEGER DEFAULT 0"},
    {14, "draftTextEntities TEXT DEFAULT ''"},
    {15, "unreadMentionsCount INTEGER DEFAULT 0"},
};
// The member description came with version 8.
constexpr int kChatsFixtureDescriptionSince = 8;

// A stored value of a chat and the first version that has its column.
struct ChatsFixtureValue
{
    // Has to agree with the version of the same column in kChatsFixtureLaterColumns, as an INSERT
    // that names a column the table lacks fails.
    int since;
    const char* column;
    // Goes into the INSERT unchanged, so texts carry their quotes already.
    QString literal;
};

// Makes an SQL blob literal: "{}" becomes x'7b7d'. SQLite keeps it as a blob even in a TEXT
// column, and the bytes need no escaping.
QString chatsFixtureHex(const QByteArray& bytes)
{
    return QStringLiteral("x'") + QString::fromLatin1(bytes.toHex()) + QLatin1Char('\'');
}

// The certificate stream of one entry, from its layout: count, key, then the
// byte array as length and bytes, all big-endian.
QString chatsFixtureCertificates()
{
    const QByteArray certificate = teamCertificate();
    QByteArray stream = QByteArray::fromHex("00000001");
    // The key is kTeamCertificateKey written out as four bytes; the two have to change together.
    stream += QByteArray::fromHex("00000005");
    // The length as eight hex digits: the certificate has 23 bytes, which is 17 in hex and gives
    // 00000017.
    stream += QByteArray::fromHex(QByteArray::number(certificate.size(), 16).rightJustified(8, '0'));
    stream += certificate;
    return chatsFixtureHex(stream);
}

// One list per chat: the team chat sets nearly every column, the other two just a few. A column
// left out of a row gets its default from the schema, for example a null draftType for chats 3 and
// 4.
QList<QList<ChatsFixtureValue>> chatsFixtureRows()
{
    const auto number = [](qint64 value) { return QString::number(value); };
    return {
        {{0, "id", number(kTeamChat)},
         {0, "idOnServer", number(kTeamServerId)},
         {0, "chatName", QStringLiteral("'Team'")},
         {0, "chatAvatar", chatsFixtureHex("avatar")},
         {0, "unreadMessagesCount", QStringLiteral("4")},
         {0, "missedCallsCount", QStringLiteral("1")},
         {0, "senderDisplayName", QStringLiteral("'Me'")},
         {0, "type", QStringLiteral("1")},
         {1, "draft", QStringLiteral("'see you'")},
         {2, "options", QStringLiteral("3")},
         {3, "knownCertificates", chatsFixtureCertificates()},
         {4, "draftReplyId", number(kTeamReplyId)},
         {5, "chatBigAvatar", chatsFixtureHex("big avatar")},
         {6, "draftType", number(kStoredTeamDraftType)},
         {7, "properties", number(kTeamProperties)},
         {9, "parentUrl", QStringLiteral("'https://example.org/team'")},
         {9, "referrer", QStringLiteral("'ref'")},
         {10, "modifiedTimestamp", number(kTeamModified)},
         {11, "lastServiceMessageId", QStringLiteral("'svc-9'")},
         {12, "firstMessageId", number(kTeamFirstMessageId)},
         {12, "firstServiceMessage", QStringLiteral("'svc-1'")},
         {14, "lastReadServerMessageId", number(kTeamLastReadServerMessageId)},
         {14, "draftTextEntities", chatsFixtureHex("{}")},
         {15, "unreadMentionsCount", QStringLiteral("1")}},
        {{0, "id", number(kSingleChat)},
         {0, "idOnServer", QStringLiteral("9003")},
         {0, "chatName", QStringLiteral("'Bert'")},
         {0, "type", QStringLiteral("0")},
         {1, "draft", QStringLiteral("''")},
         {4, "draftReplyId", QStringLiteral("5")}},
        {{0, "id", number(kNotesChat)},
         {0, "chatName", QStringLiteral("'Notes'")},
         {0, "type", QStringLiteral("1")},
         {1, "draft", QStringLiteral("'plain'")},
         {4, "draftReplyId", QStringLiteral("0")},
         {12, "hidden", QStringLiteral("1")}},
    };
}

QStringList chatsFixtureSchema(int version)
{
    QString chats = QStringLiteral("CREATE TABLE IF NOT EXISTS Chats(") + QString::fromLatin1(kChatsFixtureFirstColumns);
    for (const ChatsFixtureColumn& column : kChatsFixtureLaterColumns) {
        // Version 0 takes none of these columns, and version 9 takes both entries marked 9.
        if (version >= column.since)
            chats += QLatin1Char(',') + QString::fromLatin1(column.definition);
    }
    chats += QLatin1Char(')');
    const QString description =
        version >= kChatsFixtureDescriptionSince ? QStringLiteral(",description TEXT DEFAULT ''") : QString();
    QStringList statements = {
        QString::fromLatin1(kChatsFixtureVersionsTable), QString::fromLatin1(kChatsFixtureContacts), chats,
        QStringLiteral("CREATE TABLE IF NOT EXISTS ChatUsers(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,chatId "
                       "INTEGER NOT NULL,contactId INTEGER NOT NULL,role INTEGER DEFAULT 0")
            + description + QLatin1Char(',') + QString::fromLatin1(kChatUsersFixtureKeys) + QLatin1Char(')')};
    // The first build kept no version.
    if (version > 0) {
        // The value is written as text, but the INTEGER column converts it, so 15 is stored as a
        // number.
        statements << QStringLiteral("INSERT INTO storageMigrationVersionsTable(key, value) "
                                     "VALUES('ChatsLocalStorageInterface', '%1')")
                          .arg(version);
    }
    return statements;
}

QStringList chatsFixtureContent(int version)
{
    // Contacts come first, then the chats and last the members, so that both foreign keys of a
    // member row find their targets.
    QStringList statements = {QStringLiteral("INSERT INTO Contacts(id, name) VALUES(1, 'Ann'), (2, 'Bert')")};
    for (const QList<ChatsFixtureValue>& row : chatsFixtureRows()) {
        QStringList columns;
        QStringList values;
        for (const ChatsFixtureValue& value : row) {
            // The same test as in the schema, so an INSERT names only columns that the table of
            // this version has.
            if (version >= value.since) {
                columns << QString::fromLatin1(value.column);
                values << value.literal;
            }
        }
        // Both texts go in with a single arg() call, which does not search inserted text for place
        // markers. Chained calls would trip over a value that holds something like %2.
        statements << QStringLiteral("INSERT INTO Chats(%1) VALUES(%2)").arg(columns.join(QLatin1Char(',')),
                                                                             values.join(QLatin1Char(',')));
    }
    const bool described = version >= kChatsFixtureDescriptionSince;
    // The pairs are chat and contact: both contacts in chat 2, contact 2 in chat 3 and contact 1
    // in chat 4. The two forms differ only in the description.
    statements << (described ? QStringLiteral("INSERT INTO ChatUsers(chatId, contactId, role, description) VALUES"
                                              "(2, 1, 2, 'lead'), (2, 2, 0, ''), (3, 2, 1, ''), (4, 1, 0, '')")
                             : QStringLiteral("INSERT INTO ChatUsers(chatId, contactId, role) VALUES"
                                              "(2, 1, 2), (2, 2, 0), (3, 2, 1), (4, 1, 0)"));
    return statements;
}

}  // namespace

// Outside the unnamed namespace, so tests can compare a migrated certificate with the same bytes
// that went into the stream.
QByteArray teamCertificate()
{
    return QByteArrayLiteral("certificate of the team");
}

// Holds the columns of version 15 and unreadMentionMessageIds, which none of the fixture schemas
// has, so a migration has to add it. The order differs from that in the fixtures, where later
// columns stand at the end.
QStringList currentChatsColumns()
{
    return {QStringLiteral("id"), QStringLiteral("idOnServer"), QStringLiteral("chatName"),
            QStringLiteral("chatAvatar"), QStringLiteral("chatBigAvatar"), QStringLiteral("unreadMessagesCount"),
            QStringLiteral("unreadMentionsCount"), QStringLiteral("unreadMentionMessageIds"),
            QStringLiteral("missedCallsCount"), QStringLiteral("senderDisplayName"), QStringLiteral("type"),
            QStringLiteral("draft"), QStringLiteral("draftType"), QStringLiteral("draftReplyId"),
            QStringLiteral("draftTextEntities"), QStringLiteral("options"), QStringLiteral("knownCertificates"),
            QStringLiteral("properties"), QStringLiteral("parentUrl"), QStringLiteral("referrer"),
            QStringLiteral("modifiedTimestamp"), QStringLiteral("lastServiceMessageId"), QStringLiteral("hidden"),
            QStringLiteral("firstMessageId"), QStringLiteral("firstServiceMessage"), QStringLiteral("temporary"),
            QStringLiteral("lastReadServerMessageId")};
}

QString fixturePath(int version)
{
    // The directory comes from the path of this source at compile time, so the data is found
    // beside the sources and not beside the test program.
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/fixtures/chats-v%1.db").arg(version);
}

QString writeFixture(const QString& path, int version, const QStringList& extra)
{
    // The extra statements run last and can therefore change or delete rows of the fixture.
    return olderdatabase::writePlain(path, chatsFixtureSchema(version) + chatsFixtureContent(version) + extra);
}

}  // namespace chatsfixtures
