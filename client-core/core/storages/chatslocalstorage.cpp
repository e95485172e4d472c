#include "chatslocalstorage.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/storages/storagerow.h"
#include "core/storages/storagestatements.h"
#include "core/storages/storagevalues.h"

#include <QDataStream>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>
#include <QVector>

#include <algorithm>

namespace {


const char kCreateChats[] =
    "CREATE TABLE IF NOT EXISTS Chats(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,idOnServer INTEGER DEFAULT "
    "0,chatName TEXT DEFAULT '',chatAvatar TEXT,chatBigAvatar TEXT,unreadMessagesCount INTEGER DEFAULT "
    "0,unreadMentionsCount INTEGER DEFAULT 0,unreadMentionMessageIds TEXT DEFAULT '',missedCallsCount INTEGER "
    "DEFAULT 0,senderDisplayName TEXT,type INTEGER DEFAULT 0,draft TEXT DEFAULT '',draftType INTEGER "
    ",draftReplyId INTEGER DEFAULT 0,draftTextEntities TEXT DEFAULT '',options INTEGER DEFAULT 0,knownCertificates "
    "TEXT,properties INTEGER DEFAULT 0,parentUrl TEXT DEFAULT '',referrer TEXT DEFAULT '',modifiedTimestamp INTEGER "
    "DEFAULT 0,lastServiceMessageId TEXT DEFAULT '',hidden INTEGER DEFAULT 0,firstMessageId INTEGER DEFAULT "
    "0,firstServiceMessage TEXT DEFAULT '',temporary INTEGER DEFAULT 0,lastReadServerMessageId INTEGER DEFAULT 0)";
const char kCreateChatUsers[] =
    "CREATE TABLE IF NOT EXISTS ChatUsers(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,chatId INTEGER NOT "
    "NULL,contactId INTEGER NOT NULL,role INTEGER DEFAULT 0,description TEXT DEFAULT '',FOREIGN KEY(contactId) "
    "REFERENCES Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE,FOREIGN KEY(chatId) REFERENCES Chats(id) ON "
    "UPDATE CASCADE ON DELETE CASCADE,UNIQUE(chatId,contactId))";

Q_LOGGING_CATEGORY(lcChatsStorageTables, "c.chats.st")

const char kCreateModifiedTimestampIndex[] =
    "CREATE INDEX IF NOT EXISTS ChatsModifiedTimestampIndex ON Chats (modifiedTimestamp)";

// Texts of the kept statements, in the order of ChatsLocalStorage::Statement.
const char* const kChatsStatements[] = {
    "INSERT INTO Chats(idOnServer, chatName, chatAvatar, type, properties, parentUrl, referrer, hidden, temporary) "
    "VALUES(:idOnServer, :chatName, :chatAvatar, :type, :properties, :parentUrl, :referrer, :hidden, :temporary)",
    "INSERT INTO Chats(id, idOnServer, chatName, chatAvatar, type, properties) VALUES(:id, :idOnServer, :chatName, "
    ":chatAvatar, :type, :properties)",
    "INSERT INTO Chats(type) VALUES(:type)",
    "INSERT INTO Chats(id, idOnServer, type, properties) VALUES(:id, :idOnServer, :type, :properties)",
    "SELECT seq FROM sqlite_sequence WHERE name = 'Chats'",
    "UPDATE sqlite_sequence SET seq = :seq WHERE name = 'Chats'",
    "DELETE FROM Chats WHERE id = :id",
    "UPDATE Chats SET chatName = :chatName WHERE id = :id",
    "UPDATE Chats SET chatAvatar = :chatAvatar WHERE id = :id",
    "UPDATE Chats SET chatBigAvatar=:chatBigAvatar WHERE id=:id",
    "UPDATE Chats SET senderDisplayName = :senderDisplayName WHERE id = :id",
    "UPDATE Chats SET draft = :draft, draftTextEntities = :draftTextEntities, draftReplyId = :draftReplyId, "
    "draftType = :draftType WHERE id = :id",
    "UPDATE Chats SET options=options | 1 WHERE id = :id",
    "UPDATE Chats SET options=options & ~1 WHERE id = :id",
    "UPDATE Chats SET temporary = :temporary WHERE id = :id",
    "UPDATE Chats SET unreadMessagesCount = :unreadMessagesCount WHERE id = :id",
    "UPDATE Chats SET unreadMentionsCount = :unreadMentionsCount, unreadMentionMessageIds = :unreadMentionMessageIds "
    "WHERE id = :id",
    "UPDATE Chats SET missedCallsCount = :missedCallsCount WHERE id = :id",
    "INSERT INTO ChatUsers(chatId, contactId, role, description) VALUES(:chatId, :contactId, :role, :description)",
    "DELETE FROM ChatUsers WHERE chatId = :chatId AND contactId = :contactId",
    "DELETE FROM ChatUsers WHERE chatId = :chatId",
    "UPDATE ChatUsers SET role = :role WHERE chatId = :chatId AND contactId = :contactId",
    "UPDATE ChatUsers SET description = :description WHERE chatId = :chatId AND contactId = :contactId",
    "DELETE FROM ChatUsers WHERE chatId = :chatId AND role <> 0",
    // AND binds before OR: every temporary chat goes, a hidden chat without
    // members stays.
    "DELETE FROM Chats WHERE id NOT IN (SELECT cu.chatId FROM ChatUsers cu) AND hidden = 0 OR temporary = 1",
    "SELECT * FROM Chats",
    "SELECT MIN(dateTime) FROM Messages WHERE chatId=:chatId",
    "SELECT * FROM ChatUsers WHERE chatId = :chatId",
    // The chats with messages by their latest message, newest first, as
    // "SELECT chatId FROM Messages GROUP BY chatId ORDER BY MAX(dateTime) DESC"
    // gives them, ties in the same order; but the grouping steps through every
    // message, and this skips from chat to chat on the (chatId, dateTime)
    // index, reading each chat's latest time from the same index pages. The
    // column is NOT NULL; a row without a chat would not end the walk.
    "WITH RECURSIVE chat(id) AS ("
    "SELECT (SELECT chatId FROM Messages WHERE chatId IS NOT NULL ORDER BY chatId, dateTime LIMIT 1) UNION ALL "
    "SELECT (SELECT chatId FROM Messages WHERE chatId > chat.id ORDER BY chatId, dateTime LIMIT 1) "
    "FROM chat WHERE chat.id IS NOT NULL) "
    "SELECT id FROM chat WHERE id IS NOT NULL "
    "ORDER BY (SELECT MAX(dateTime) FROM Messages WHERE chatId = chat.id) DESC",
    "SELECT knownCertificates FROM Chats WHERE id = :id",
    "UPDATE Chats SET knownCertificates = :certs WHERE id = :id",
    "UPDATE Chats SET lastReadServerMessageId = :lastReadServerMessageId WHERE id = :id",
    "UPDATE Chats SET idOnServer = :idOnServer WHERE id = :id",
    "SELECT firstMessageId, firstServiceMessage FROM Chats WHERE id = :id;",
    "SELECT chatId, contactId, role, description FROM ChatUsers",
    // Every chat with messages, in chat order, with its earliest and latest
    // message time: the walk of the chat order, each step reading both times
    // of the chat it leaves from the index pages it is on anyway.
    "WITH RECURSIVE chat(id, previous, earliest, latest) AS ("
    "SELECT (SELECT chatId FROM Messages WHERE chatId IS NOT NULL ORDER BY chatId, dateTime LIMIT 1), NULL, NULL, "
    "NULL UNION ALL "
    "SELECT (SELECT chatId FROM Messages WHERE chatId > chat.id ORDER BY chatId, dateTime LIMIT 1), chat.id, "
    "(SELECT MIN(dateTime) FROM Messages WHERE chatId = chat.id), "
    "(SELECT MAX(dateTime) FROM Messages WHERE chatId = chat.id) "
    "FROM chat WHERE chat.id IS NOT NULL) "
    "SELECT previous, earliest, latest FROM chat WHERE previous IS NOT NULL",
    "SELECT id, idOnServer, chatName, senderDisplayName, draft, draftTextEntities, draftReplyId, draftType, type, "
    "chatAvatar, chatBigAvatar, unreadMessagesCount, unreadMentionsCount, unreadMentionMessageIds, missedCallsCount, "
    "parentUrl, referrer, hidden, temporary, lastReadServerMessageId, properties, options, firstMessageId, "
    "firstServiceMessage FROM Chats",
};

// Flags of the properties word that make a single chat, and a private one.
constexpr quint32 kSingleChatBit = 0x200;
constexpr quint32 kPrivateChatBit = 0x400;
constexpr int kSingleChatType = 0;
constexpr int kPrivateChatType = 2;
// The role of the other party of a single chat.
constexpr int kSingleChatPeerRole = 1;

// A column value as SQL's "= n" sees it: NULL, text and bytes are no number.
bool chatsColumnEquals(const QVariant& value, qint64 n)
{
    if (value.isNull())
        return false;
    switch (value.userType()) {
    case QMetaType::LongLong:
    case QMetaType::Int: return value.toLongLong() == n;
    case QMetaType::Double: return value.toDouble() == double(n);
    default: return false;
    }
}

QVariant chatsBytes(const QByteArray& bytes)
{
    // A null array would bind NULL where the columns default to text.
    return bytes.isNull() ? QVariant(QByteArray("")) : QVariant(bytes);
}

}  // namespace

ChatsLocalStorage::ChatsLocalStorage(std::shared_ptr<QThread> thread, QSqlDatabase database)
    : ChatsLocalStorageInterface(std::move(database))
{
    qRegisterMetaType<_Chat>("_Chat");
    qRegisterMetaType<QList<_Chat>>("QList<_Chat>");
    qRegisterMetaType<ChatFirstMessagesInfo>("ChatFirstMessagesInfo");
    qRegisterMetaType<QList<ChatFirstMessagesInfo>>("QList<ChatFirstMessagesInfo>");
    qRegisterMetaType<CoreApi::ChatDraftV2>("CoreApi::ChatDraftV2");
    if (thread)
        moveToThread(thread.get());
}

ChatsLocalStorage::~ChatsLocalStorage() = default;

QByteArray ChatsLocalStorage::encodeChatIdList(const QList<qint64>& ids)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(CoreApi::ApiV2::kRecordStreamVersion);
    stream << qint32(ids.size());
    for (qint64 id : ids)
        stream << id;
    return bytes;
}

QList<qint64> ChatsLocalStorage::decodeChatIdList(const QByteArray& bytes)
{
    QList<qint64> ids;
    // Too short for the count: what the stream would read as empty, without
    // a stream for each of the many chats that never had a mention.
    if (bytes.size() < int(sizeof(qint32)))
        return ids;
    QDataStream stream(bytes);
    stream.setVersion(CoreApi::ApiV2::kRecordStreamVersion);
    qint32 count = 0;
    stream >> count;
    // The count comes from the column: each id needs its 8 bytes there.
    for (qint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        qint64 id = 0;
        stream >> id;
        if (stream.status() != QDataStream::Ok)
            break;
        ids.append(id);
    }
    if (stream.status() != QDataStream::Ok)
        return {};
    return ids;
}

QByteArray ChatsLocalStorage::encodeChatCertificates(const ChatKnownCertificates& certificates)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(CoreApi::ApiV2::kRecordStreamVersion);
    stream << qint32(certificates.size());
    for (const auto& entry : certificates)
        stream << entry.first << entry.second;
    return bytes;
}

ChatKnownCertificates ChatsLocalStorage::decodeChatCertificates(const QByteArray& bytes)
{
    ChatKnownCertificates certificates;
    if (bytes.isEmpty())
        return certificates;
    QDataStream stream(bytes);
    stream.setVersion(CoreApi::ApiV2::kRecordStreamVersion);
    qint32 count = 0;
    stream >> count;
    for (qint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        qint32 value = 0;
        QByteArray certificate;
        stream >> value >> certificate;
        if (stream.status() != QDataStream::Ok)
            break;
        certificates.append(qMakePair(value, certificate));
    }
    if (stream.status() != QDataStream::Ok)
        return {};
    return certificates;
}

QSqlQuery& ChatsLocalStorage::statement(Statement id)
{
    static_assert(sizeof(kChatsStatements) / sizeof(kChatsStatements[0]) == StatementCount,
                  "one text per kept statement");
    // Every read walks its rows once.
    return preparedQuery(statements_[id], database_, QString::fromLatin1(kChatsStatements[id]), true);
}

bool ChatsLocalStorage::runStatement(Statement id, std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QSqlQuery& query = statement(id);
    for (const auto& value : values)
        query.bindValue(QString::fromLatin1(value.first), value.second);
    const bool result = exec(query);
    query.finish();
    return result;
}

bool ChatsLocalStorage::addNewChat(const NewChatInfo& chat, qint64* newId)
{
    QSqlQuery& query = statement(AddChatStatement);
    query.bindValue(QStringLiteral(":idOnServer"), chat.idOnServer);
    query.bindValue(QStringLiteral(":chatName"), chat.chatName);
    query.bindValue(QStringLiteral(":chatAvatar"), chat.chatAvatar);
    query.bindValue(QStringLiteral(":type"), chat.type);
    query.bindValue(QStringLiteral(":properties"), qint64(chat.properties.toBits()));
    query.bindValue(QStringLiteral(":parentUrl"), chat.parentUrl);
    query.bindValue(QStringLiteral(":referrer"), chat.referrer);
    query.bindValue(QStringLiteral(":hidden"), chat.hidden);
    query.bindValue(QStringLiteral(":temporary"), chat.temporary);
    if (!exec(query))
        return false;
    if (newId)
        *newId = query.lastInsertId().toLongLong();
    query.finish();
    return true;
}

bool ChatsLocalStorage::addNewChatWithId(qint32 type, qint64 idOnServer, const QString& chatName,
                                         const QByteArray& chatAvatar, const CoreApi::ChatProperties& properties,
                                         qint64 id)
{
    QSqlQuery& query = statement(AddChatWithIdStatement);
    query.bindValue(QStringLiteral(":id"), id);
    query.bindValue(QStringLiteral(":idOnServer"), idOnServer);
    query.bindValue(QStringLiteral(":chatName"), chatName);
    query.bindValue(QStringLiteral(":chatAvatar"), chatAvatar);
    query.bindValue(QStringLiteral(":type"), type);
    query.bindValue(QStringLiteral(":properties"), qint64(properties.toBits()));
    if (!exec(query))
        return false;
    query.finish();
    return true;
}

bool ChatsLocalStorage::insertSingleChat(QSqlQuery& insert, qint64 chatId, qint64 contactId)
{
    insert.finish();
    if (!insertChatUsers(chatId, {ChatUserEntry{contactId, kSingleChatPeerRole, QString()}})) {
        rollback();
        return false;
    }
    return commitOrRollback();
}

bool ChatsLocalStorage::addNewSingleChat(qint64 contactId, qint64& newId)
{
    transaction();
    QSqlQuery& query = statement(AddSingleChatStatement);
    query.bindValue(QStringLiteral(":type"), kSingleChatType);
    if (!exec(query)) {
        rollback();
        query.finish();
        return false;
    }
    newId = query.lastInsertId().toLongLong();
    return insertSingleChat(query, newId, contactId);
}

bool ChatsLocalStorage::addNewSingleChatWithId(qint64 id, qint64 idOnServer, qint64 contactId,
                                               const CoreApi::ChatProperties& properties)
{
    const quint32 bits = properties.toBits();
    if (!(bits & kSingleChatBit))
        return false;
    transaction();
    QSqlQuery& query = statement(AddSingleChatWithIdStatement);
    query.bindValue(QStringLiteral(":id"), id);
    query.bindValue(QStringLiteral(":idOnServer"), idOnServer);
    query.bindValue(QStringLiteral(":type"), (bits & kPrivateChatBit) ? kPrivateChatType : kSingleChatType);
    query.bindValue(QStringLiteral(":properties"), qint64(bits));
    if (!exec(query)) {
        rollback();
        query.finish();
        return false;
    }
    return insertSingleChat(query, id, contactId);
}

bool ChatsLocalStorage::reserveNextChatId(qint64& id)
{
    QSqlQuery& read = statement(ReadSequenceStatement);
    QSqlQuery& write = statement(WriteSequenceStatement);
    if (!exec(read) || !read.next()) {
        read.finish();
        write.finish();
        return false;
    }
    const qint64 next = read.value(0).toLongLong() + 1;
    read.finish();
    write.bindValue(QStringLiteral(":seq"), next);
    const bool written = exec(write);
    write.finish();
    if (!written)
        return false;
    id = next;
    return true;
}

bool ChatsLocalStorage::deleteChat(qint64 chatId) { return runStatement(DeleteChatStatement, {{":id", chatId}}); }

bool ChatsLocalStorage::setChatName(qint64 chatId, const QString& name)
{
    return runStatement(SetNameStatement, {{":chatName", name}, {":id", chatId}});
}

bool ChatsLocalStorage::setChatAvatar(qint64 chatId, const QByteArray& avatar)
{
    return runStatement(SetAvatarStatement, {{":chatAvatar", avatar}, {":id", chatId}});
}

bool ChatsLocalStorage::setChatBigAvatar(qint64 chatId, const QByteArray& avatar)
{
    return runStatement(SetBigAvatarStatement, {{":chatBigAvatar", avatar}, {":id", chatId}});
}

bool ChatsLocalStorage::setChatSenderDisplayName(qint64 chatId, const QString& name)
{
    return runStatement(SetSenderDisplayNameStatement, {{":senderDisplayName", name}, {":id", chatId}});
}

bool ChatsLocalStorage::setChatDraft(qint64 chatId, const CoreApi::ChatDraftV2& draft)
{
    return runStatement(SetDraftStatement, {{":draft", draft.text.isNull() ? QStringLiteral("") : draft.text},
                                            {":draftTextEntities", chatsBytes(draft.textEntities)},
                                            {":draftReplyId", draft.messageId},
                                            {":draftType", draft.type},
                                            {":id", chatId}});
}

bool ChatsLocalStorage::setChatMuted(qint64 chatId, bool muted)
{
    return runStatement(muted ? MuteStatement : UnmuteStatement, {{":id", chatId}});
}

bool ChatsLocalStorage::setChatTemporary(qint64 chatId, bool temporary)
{
    return runStatement(SetTemporaryStatement, {{":temporary", temporary}, {":id", chatId}});
}

bool ChatsLocalStorage::setChatUnreadMessagesCount(qint64 chatId, qint32 count)
{
    return runStatement(SetUnreadMessagesStatement, {{":unreadMessagesCount", count}, {":id", chatId}});
}

bool ChatsLocalStorage::setChatUnreadMentions(qint64 chatId, qint32 count, const QList<qint64>& messageIds)
{
    return runStatement(SetUnreadMentionsStatement, {{":unreadMentionsCount", count},
                                                     {":unreadMentionMessageIds", encodeChatIdList(messageIds)},
                                                     {":id", chatId}});
}

bool ChatsLocalStorage::setChatMissedCallsCount(qint64 chatId, qint32 count)
{
    return runStatement(SetMissedCallsStatement, {{":missedCallsCount", count}, {":id", chatId}});
}

bool ChatsLocalStorage::insertChatUsers(qint64 chatId, const QList<ChatUserEntry>& users)
{
    for (const ChatUserEntry& user : users) {
        if (!runStatement(InsertChatUserStatement, {{":chatId", chatId},
                                                    {":contactId", user.contactId},
                                                    {":role", user.role},
                                                    {":description", user.description.isNull() ? QStringLiteral("")
                                                                                               : user.description}}))
            return false;
    }
    return true;
}

bool ChatsLocalStorage::addChatUsers(qint64 chatId, const QList<ChatUserEntry>& users)
{
    transaction();
    if (!insertChatUsers(chatId, users)) {
        rollback();
        return false;
    }
    return commitOrRollback();
}

bool ChatsLocalStorage::removeChatUsers(qint64 chatId, const QList<qint64>& contactIds)
{
    transaction();
    for (qint64 contactId : contactIds) {
        if (!runStatement(RemoveChatUserStatement, {{":chatId", chatId}, {":contactId", contactId}})) {
            rollback();
            return false;
        }
    }
    return commitOrRollback();
}

bool ChatsLocalStorage::deleteChatUsers(qint64 chatId)
{
    return runStatement(DeleteChatUsersStatement, {{":chatId", chatId}});
}

bool ChatsLocalStorage::setChatUserRole(qint64 chatId, qint64 contactId, qint32 role)
{
    return runStatement(SetUserRoleStatement, {{":role", role}, {":chatId", chatId}, {":contactId", contactId}});
}

bool ChatsLocalStorage::setChatUserDescription(qint64 chatId, qint64 contactId, const QString& description)
{
    return runStatement(SetUserDescriptionStatement,
                        {{":description", description}, {":chatId", chatId}, {":contactId", contactId}});
}

bool ChatsLocalStorage::deleteChatAdmins(qint64 chatId)
{
    return runStatement(DeleteAdminsStatement, {{":chatId", chatId}});
}

bool ChatsLocalStorage::loadChatUsers(qint64 chatId, ChatMembers& members)
{
    QSqlQuery& query = statement(LoadChatUsersStatement);
    query.bindValue(QStringLiteral(":chatId"), chatId);
    const bool result = exec(query);
    if (result) {
        const QSqlRecord record = query.record();
        const int contactId = record.indexOf(QLatin1String("contactId"));
        const int role = record.indexOf(QLatin1String("role"));
        const int description = record.indexOf(QLatin1String("description"));
        while (query.next()) {
            members.insert(query.value(contactId).toLongLong(),
                           ChatMemberInfo{query.value(role).toInt(), query.value(description).toString()});
        }
    }
    query.finish();
    return result;
}

bool ChatsLocalStorage::loadAllChatUsers(std::vector<ChatMemberRow>& rows)
{
    QSqlQuery& query = statement(LoadAllChatUsersStatement);
    bool result = exec(query);
    StorageRow row(query);
    while (result && query.next()) {
        rows.push_back(ChatMemberRow{row.toInt64(0), row.toInt64(1), ChatMemberInfo{row.toInt(2), row.toString(3)}});
    }
    // A read that broke off part-way leaves chats it never reached without
    // members, and those would be taken for orphans.
    if (result && query.lastError().isValid())
        result = false;
    query.finish();
    // Members added chat by chat come in chat order already; the sort keeps
    // each chat's rows in the order read, so its members are inserted as a
    // row-by-row read inserts them.
    const auto byChat = [](const ChatMemberRow& a, const ChatMemberRow& b) { return a.chatId < b.chatId; };
    if (result && !std::is_sorted(rows.begin(), rows.end(), byChat))
        std::stable_sort(rows.begin(), rows.end(), byChat);
    return result;
}

bool ChatsLocalStorage::loadAllChats(QList<_Chat>& chats, bool removeOrphans)
{
    // The members of every chat in one pass; when that fails each chat's
    // members are read on their own, and a chat whose read fails is left out.
    std::vector<ChatMemberRow> memberRows;
    const bool allMembersRead = loadAllChatUsers(memberRows);
    const auto membersOf = [&memberRows](qint64 chatId) {
        ChatMembers members;
        auto row = std::lower_bound(memberRows.cbegin(), memberRows.cend(), chatId,
                                    [](const ChatMemberRow& r, qint64 id) { return r.chatId < id; });
        for (; row != memberRows.cend() && row->chatId == chatId; ++row)
            members.insert(row->contactId, row->info);
        return members;
    };
    // With every chat's members at hand the orphans are found among the rows
    // read anyway, instead of a statement of its own that walks every
    // avatar's overflow pages to reach the flags behind them.
    const bool orphansWithRows = removeOrphans && allMembersRead;
    if (removeOrphans && !orphansWithRows)
        runStatement(DeleteOrphansStatement, {});
    QList<_Chat> orphans;
    // The creation dates come with the rows; when that statement cannot run
    // (a column or table missing) every column is read and each date asked
    // for on its own, which still loads the chats.
    QSqlQuery& creation = statement(CreationDateStatement);
    QList<_Chat> loaded;
    // The creation dates: from the chat activity read first, else asked for
    // chat by chat.
    enum CreationSource { CreationFromActivity, CreationPerChat };
    StorageIdIndex<qint64> earliestByChat;
    // Reads the rows of an executed statement into loaded and orphans; false
    // when the rows broke off part-way.
    const auto readRows = [&](QSqlQuery& query, CreationSource source) {
        // The columns by name, looked up once for all rows.
        const QSqlRecord record = query.record();
        const auto index = [&record](const char* name) { return record.indexOf(QLatin1String(name)); };
        StorageRow row(query);
        const int id = index("id"), idOnServer = index("idOnServer"), chatName = index("chatName"),
                  senderDisplayName = index("senderDisplayName"), draft = index("draft"),
                  draftTextEntities = index("draftTextEntities"), draftReplyId = index("draftReplyId"),
                  draftType = index("draftType"), type = index("type"), chatAvatar = index("chatAvatar"),
                  chatBigAvatar = index("chatBigAvatar"), unreadMessagesCount = index("unreadMessagesCount"),
                  unreadMentionsCount = index("unreadMentionsCount"),
                  unreadMentionMessageIds = index("unreadMentionMessageIds"),
                  missedCallsCount = index("missedCallsCount"),
                  parentUrl = index("parentUrl"), referrer = index("referrer"), hidden = index("hidden"),
                  temporary = index("temporary"), lastReadServerMessageId = index("lastReadServerMessageId"),
                  properties = index("properties"), options = index("options"),
                  firstMessageId = index("firstMessageId"), firstServiceMessage = index("firstServiceMessage");
        while (query.next()) {
            // Filled in its place in the list instead of copied into it.
            loaded.append(_Chat());
            _Chat& chat = loaded.last();
            chat.id = row.toInt64(id);
            chat.idOnServer = row.toInt64(idOnServer);
            chat.chatName = row.toString(chatName);
            chat.senderDisplayName = row.toString(senderDisplayName);
            chat.draft.text = row.toString(draft);
            chat.draft.textEntities = row.toBytes(draftTextEntities);
            chat.draft.messageId = row.toInt64(draftReplyId);
            chat.draft.type = row.toInt(draftType);
            chat.type = row.toInt(type);
            chat.chatAvatar = row.toBytes(chatAvatar);
            chat.chatBigAvatar = row.toBytes(chatBigAvatar);
            chat.unreadMessagesCount = row.toInt(unreadMessagesCount);
            chat.unreadMentionsCount = row.toInt(unreadMentionsCount);
            chat.unreadMentionMessageIds = decodeChatIdList(row.toBytes(unreadMentionMessageIds));
            chat.missedCallsCount = row.toInt(missedCallsCount);
            chat.parentUrl = row.toString(parentUrl);
            chat.referrer = row.toString(referrer);
            const QVariant hiddenValue = row.value(hidden);
            const QVariant temporaryValue = row.value(temporary);
            chat.hidden = StorageValues::toBool(hiddenValue);
            chat.temporary = StorageValues::toBool(temporaryValue);
            chat.lastReadServerMessageId = row.toInt64(lastReadServerMessageId);
            chat.properties = CoreApi::ChatProperties::fromBits(quint32(row.toInt64(properties)));
            chat.muted = (row.toInt64(options) & 1) != 0;
            // Read here with the row: a later look-up by id would walk the
            // avatar's overflow pages once more to reach these last columns.
            chat.firstMessages = ChatFirstMessagesInfo{chat.id, row.toInt64(firstMessageId),
                                                       row.toString(firstServiceMessage)};

            qint64 earliest = 0;
            if (source == CreationFromActivity) {
                if (const qint64* time = earliestByChat.find(chat.id))
                    earliest = *time;
            } else {
                creation.bindValue(QStringLiteral(":chatId"), chat.id);
                if (exec(creation) && creation.next())
                    earliest = creation.value(0).toLongLong();
                creation.finish();
            }
            // The instant in UTC: a zone conversion per chat was a fifth of a
            // load of many chats; the chats model hands it out in local time.
            chat.creationDate = QDateTime::fromMSecsSinceEpoch(earliest, Qt::UTC);

            if (allMembersRead) {
                chat.members = membersOf(chat.id);
                // As the orphans statement selects them: no member and not
                // hidden, or temporary.
                if (orphansWithRows
                    && ((chat.members.isEmpty() && chatsColumnEquals(hiddenValue, 0))
                        || chatsColumnEquals(temporaryValue, 1))) {
                    orphans.append(chat);
                    loaded.removeLast();
                }
            } else if (!loadChatUsers(chat.id, chat.members)) {
                loaded.removeLast();
            }
        }
        return !query.lastError().isValid();
    };
    // A chat whose earliest message cannot be read ends the activity read:
    // then every row is read again with each date asked for on its own, so
    // that only that chat gets the epoch.
    bool read = false;
    if (readChatActivity(earliestByChat)) {
        QSqlQuery& columns = statement(LoadChatColumnsStatement);
        read = exec(columns) && readRows(columns, CreationFromActivity);
        columns.finish();
    }
    if (!read) {
        loaded.clear();
        orphans.clear();
        QSqlQuery& plain = statement(LoadChatsStatement);
        if (!exec(plain)) {
            plain.finish();
            return false;
        }
        readRows(plain, CreationPerChat);
        plain.finish();
    }
    chats.append(loaded);
    if (!orphans.isEmpty())
        removeOrphanChats(orphans, chats);
    return true;
}

void ChatsLocalStorage::removeOrphanChats(const QList<_Chat>& orphans, QList<_Chat>& chats)
{
    // All at once as the one statement would; a chat still stored after a
    // failure is loaded as it would have been.
    const bool inTransaction = transaction();
    QList<_Chat> kept;
    for (const _Chat& chat : orphans) {
        if (!deleteChat(chat.id))
            kept.append(chat);
    }
    if (inTransaction && !commit()) {
        rollback();
        kept = orphans;
    }
    chats.append(kept);
}

bool ChatsLocalStorage::getChatIdsOrderedByLastMessage(QList<qint64>& chatIds)
{
    if (keptChatOrder(chatIds))
        return true;
    QSqlQuery& query = statement(ChatIdsByLastMessageStatement);
    QList<qint64> ordered;
    const bool result = exec(query);
    while (result && query.next())
        ordered.append(query.value(0).toLongLong());
    // Only a whole read is kept.
    if (result && !query.lastError().isValid())
        keepChatOrder(ordered);
    query.finish();
    chatIds.append(ordered);
    return result;
}

bool ChatsLocalStorage::readChatActivity(StorageIdIndex<qint64>& earliestByChat)
{
    struct Activity
    {
        qint64 chatId;
        bool hasLatest;
        qint64 latest;
    };
    QSqlQuery& query = statement(ChatActivityStatement);
    std::vector<Activity> activity;
    bool result = exec(query);
    StorageRow row(query);
    while (result && query.next()) {
        const qint64 chatId = row.toInt64(0);
        earliestByChat.add(chatId, row.toInt64(1));
        activity.push_back(Activity{chatId, !row.isNull(2), row.toInt64(2)});
    }
    if (result && query.lastError().isValid())
        result = false;
    query.finish();
    if (!result) {
        earliestByChat.clear();
        return false;
    }
    // Newest first as ORDER BY ... DESC sorts: a chat without a time last,
    // ties in chat order.
    std::stable_sort(activity.begin(), activity.end(), [](const Activity& a, const Activity& b) {
        return a.hasLatest && (!b.hasLatest || a.latest > b.latest);
    });
    QList<qint64> ordered;
    ordered.reserve(int(activity.size()));
    for (const Activity& chat : activity)
        ordered.append(chat.chatId);
    keepChatOrder(ordered);
    return true;
}

bool ChatsLocalStorage::keptChatOrder(QList<qint64>& chatIds) const
{
    zorvek::sqlite::ContentChangeMark mark;
    if (!chatOrderKept_ || !zorvek::sqlite::contentChangeMark(database_, mark) || mark != chatOrderMark_)
        return false;
    chatIds.append(chatOrder_);
    return true;
}

void ChatsLocalStorage::keepChatOrder(const QList<qint64>& chatIds)
{
    // Not kept inside a transaction: a rollback would take back what the
    // order was read from without changing the mark.
    bool inTransaction = true;
    chatOrderKept_ = zorvek::sqlite::contentChangeMark(database_, chatOrderMark_, &inTransaction) && !inTransaction;
    chatOrder_ = chatOrderKept_ ? chatIds : QList<qint64>();
}

bool ChatsLocalStorage::getChatKnownCertificates(qint64 chatId, ChatKnownCertificates& certificates)
{
    QSqlQuery& query = statement(GetCertificatesStatement);
    query.bindValue(QStringLiteral(":id"), chatId);
    const bool result = exec(query);
    if (result && query.next())
        certificates = decodeChatCertificates(query.value(0).toByteArray());
    query.finish();
    return result;
}

bool ChatsLocalStorage::setChatKnownCertificates(qint64 chatId, const ChatKnownCertificates& certificates)
{
    return runStatement(SetCertificatesStatement, {{":certs", encodeChatCertificates(certificates)}, {":id", chatId}});
}

bool ChatsLocalStorage::setChatLastReadServerMessageId(qint64 chatId, qint64 messageId)
{
    return runStatement(SetLastReadServerMessageStatement, {{":lastReadServerMessageId", messageId}, {":id", chatId}});
}

bool ChatsLocalStorage::setChatIdOnServer(qint64 chatId, qint64 idOnServer)
{
    return runStatement(SetIdOnServerStatement, {{":idOnServer", idOnServer}, {":id", chatId}});
}

bool ChatsLocalStorage::createTables()
{
    // Runs with every initialisation: a kept order belongs to the connection
    // it was read on, and a new connection starts its marks anew.
    chatOrderKept_ = false;
    chatOrder_.clear();
    if (!ChatsLocalStorageInterface::createTables())
        return false;
    // The newest modification time is asked for at every start; without the
    // index that reads every chat row with its avatar. Only a speed-up: a
    // storage without it still works.
    if (!execStatement(QString::fromLatin1(kCreateModifiedTimestampIndex)))
        qCWarning(lcChatsStorageTables) << objectName() << "createTables" << lastError().text();
    qint64 sequence = 0;
    QSqlQuery query(database_);
    if (readSequenceValue(QStringLiteral("Chats"), sequence)) {
        if (sequence > 1)
            return true;
        query.prepare(QStringLiteral("UPDATE sqlite_sequence SET seq = :seq  WHERE name='Chats'"));
    } else {
        query.prepare(QStringLiteral("INSERT INTO sqlite_sequence(seq,name) VALUES(:seq, 'Chats')"));
    }
    query.bindValue(QStringLiteral(":seq"), 1);
    return exec(query);
}

int ChatsLocalStorage::version() const { return kVersion; }

QStringList ChatsLocalStorage::createTablesQueries() const
{
    return {QString::fromLatin1(kCreateChats), QString::fromLatin1(kCreateChatUsers)};
}
