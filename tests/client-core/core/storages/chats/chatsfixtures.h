#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Databases with the chats tables as builds of schema versions 0 to 15 left
// them, made by the fixture generator and kept as data beside the tests.
namespace chatsfixtures {

// What every fixture holds, in the columns its version has: contacts 1 and 2;
// group chat 2 "Team" (members 1 and 2) with a draft that replies to a
// message, single chat 3 (member 2) whose reply id has no draft text, and
// group chat 4 (member 1) whose draft text replies to nothing.
constexpr int kOldestVersion = 0;
constexpr int kNewestOlderVersion = 15;
constexpr qint64 kTeamChat = 2;
constexpr qint64 kSingleChat = 3;
constexpr qint64 kNotesChat = 4;
constexpr qint64 kTeamServerId = 9002;
constexpr qint64 kTeamReplyId = 77;
// The draft type a build that has the column stored for the team chat.
constexpr int kStoredTeamDraftType = 3;
constexpr quint32 kTeamProperties = 0x1002;
constexpr qint64 kTeamModified = 1600000000000;
constexpr qint64 kTeamFirstMessageId = 55;
constexpr qint64 kTeamLastReadServerMessageId = 66;
constexpr qint32 kTeamCertificateKey = 5;
QByteArray teamCertificate();

// The columns of Chats that the current schema has.
QStringList currentChatsColumns();

// "<this directory>/fixtures/chats-v<version>.db".
QString fixturePath(int version);

// Writes a database of the given older version (0 to 15) at path, with the
// extra statements run after the fixture's own; an empty string on success,
// otherwise what failed.
QString writeFixture(const QString& path, int version, const QStringList& extra = {});

}  // namespace chatsfixtures
