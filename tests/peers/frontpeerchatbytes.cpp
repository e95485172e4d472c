/*
 * Writes group chat records by chaining fields in wire order; both record forms embed the same
 * member list.
 */
#include "peers/frontpeerchatbytes.h"

namespace FrontPeerChatBytes {

QByteArray memberList(const QList<Member>& members)
{
    FrontPeerMessageBytes bytes;
    // The count comes first, so an empty list is just a zero count.
    bytes.i32(members.size());
    // An accepted administrator has flags 1 + 2 = 3.
    for (const Member& member : members)
        bytes.bytes(member.loginHash).i8(qint8(member.flags)).bytes(member.description);
    return bytes.data();
}

QByteArray groupChatV4(const QByteArray& name, const QByteArray& image, const QList<Member>& members,
                       qint64 julianDay, quint32 msecsOfDay, qint64 properties)
{
    // The member list goes in raw because it already carries its own count. The name is given as
    // ready bytes here, whereas chatInfo encodes a text.
    return FrontPeerMessageBytes()
        .bytes(name)
        .bytes(image)
        .raw(memberList(members))
        .utcDateTime(julianDay, msecsOfDay)
        .i64(properties)
        .data();
}

QByteArray chatInfo(const QString& name, const QByteArray& image, const QList<Member>& members, qint64 julianDay,
                    quint32 msecsOfDay, qint64 properties, const QByteArray& parentUrl, const QByteArray& referrer)
{
    return FrontPeerMessageBytes()
        .text(name)
        .bytes(image)
        .raw(memberList(members))
        .utcDateTime(julianDay, msecsOfDay)
        .i64(properties)
        .bytes(parentUrl)
        .bytes(referrer)
        .data();
}

}  // namespace FrontPeerChatBytes
