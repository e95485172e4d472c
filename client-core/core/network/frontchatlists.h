#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QPair>

// The two member lists of the chat requests, each a 32-bit count and then
// the items.
namespace FrontChatLists {

// Per member a login hash and a description.
void writeMembers(QDataStream& stream, const QList<QPair<QByteArray, QByteArray>>& members);
// Per item a login hash.
void writeHashes(QDataStream& stream, const QList<QByteArray>& hashes);

}  // namespace FrontChatLists
