#pragma once

#include "peers/frontpeermessagebytes.h"

#include <QList>

// Records of the chat family as the front server writes them, byte by byte
// from the protocol's layout.
namespace FrontPeerChatBytes {

struct Member
{
    QByteArray loginHash;
    quint8 flags = 0;  // bit 0 administrator, bit 1 accepted, bit 2 muted
    QByteArray description;
};

// An int count, then per member the login hash, the flags byte and the
// description.
QByteArray memberList(const QList<Member>& members);

// A group chat of the information answer: name, image, members, a UTC
// date-time, properties.
QByteArray groupChatV4(const QByteArray& name, const QByteArray& image, const QList<Member>& members,
                       qint64 julianDay, quint32 msecsOfDay, qint64 properties);

// A group chat by id or by link: the name as text, image, members, a UTC
// date-time, properties, parent link and referrer.
QByteArray chatInfo(const QString& name, const QByteArray& image, const QList<Member>& members, qint64 julianDay,
                    quint32 msecsOfDay, qint64 properties, const QByteArray& parentUrl, const QByteArray& referrer);

}  // namespace FrontPeerChatBytes
