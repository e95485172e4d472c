#pragma once

#include "core/storages/messagecontentinfo.h"
#include "core/storages/newmessageinfo.h"
#include "messenger/text/textentity.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace CoreApi {

// The plain payload of a chat message: UTF-8 text, a zero byte, then a
// version-16 stream of tagged extras (2 file descriptor, 1 reply, 3 text
// entities), each only when present.

// An outgoing body. The mentions' contact ids become the hashes hashOf gives;
// mentionHashes (when given) receives the non-empty ones.
QByteArray writeMessageBody(const QString& text, const QByteArray& replySenderHash, qint64 replyMessageId,
                            const QByteArray& textEntities, const QByteArray& fileDescriptor,
                            const TextEntity::OutgoingMentionLookup& hashOf, QList<QByteArray>* mentionHashes);

// What reading a body asks of the contacts: mentions are resolved by hash,
// and one of the own contact marks the message as mentioning the account.
struct MessageBodyContacts
{
    TextEntity::IncomingMentionLookup byHash;
    std::function<qint64()> myContactId;
};

// A received body into info (text, reply, text entities, mentioned) and
// content (original file name; the resizes that have a non-empty download
// url at their position in downloadFiles, which are (url, size) pairs). A text
// message without entities gets the ones detected in its text. Extras cut
// short end the reading quietly; an unknown tag ends it and is returned.
std::optional<qint8> readMessageBody(const QByteArray& body, const QList<QPair<QByteArray, qint64>>& downloadFiles,
                                     const QByteArray& typeIdentifier, const MessageBodyContacts& contacts,
                                     NewMessageInfo& info, MessageContentInfo& content);

}  // namespace CoreApi
