#pragma once

#include "core/network/groupchatmemberinfo.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QPair>
#include <QString>

// Fields of a service-message payload: a version-16 big-endian data stream.
// A field that cannot be read, and every field after it, comes back as its
// default (0, false, empty); a list whose element cannot be read comes back
// empty. Counts in the payload never size an allocation.
class ServiceMessagePayloadReader
{
public:
    explicit ServiceMessagePayloadReader(const QByteArray& payload);

    QByteArray bytes();
    QString text();
    qint64 int64();
    qint32 int32();
    qint8 int8();
    quint8 uint8();
    bool boolean();

    QList<qint64> int64List();
    QList<QByteArray> bytesList();
    QList<QPair<QByteArray, qint64>> senderMessageIdList();
    QList<QPair<QByteArray, quint8>> memberRoleList();
    // Group members: login hash, flags (bit 0 admin, 1 accepted, 2 muted),
    // description.
    QList<GroupChatMemberInfo> memberList();

    // Whether every field read so far was in the payload.
    bool ok() const { return stream_.status() == QDataStream::Ok; }

private:
    template <typename T, typename ReadElement>
    QList<T> readList(ReadElement readElement);

    QByteArray payload_;
    QDataStream stream_;
};
