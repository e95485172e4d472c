/*
 * Writes both lists as a signed 32-bit count followed by the items in list order, so an empty list
 * is just a count of zero.
 */
#include "core/network/frontchatlists.h"

namespace FrontChatLists {

void writeMembers(QDataStream& stream, const QList<QPair<QByteArray, QByteArray>>& members)
{
    stream << qint32(members.size());
    for (const auto& member : members)
        stream << member.first << member.second;
}

void writeHashes(QDataStream& stream, const QList<QByteArray>& hashes)
{
    stream << qint32(hashes.size());
    for (const QByteArray& hash : hashes)
        stream << hash;
}

}  // namespace FrontChatLists
