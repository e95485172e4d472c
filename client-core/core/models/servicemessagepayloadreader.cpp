/*
 * Takes the fields of a payload off one data stream in the order of the calls, so a caller must
 * ask for them exactly in the order in which they were written. The single-value readers share a
 * macro and the list readers a template, and both test the stream status before and after reading.
 * Nothing here resets that status, so one failure ends all further reading.
 */
#include "core/models/servicemessagepayloadreader.h"

ServiceMessagePayloadReader::ServiceMessagePayloadReader(const QByteArray& payload)
    : payload_(payload)
    , stream_(payload_)
{
    // Set explicitly, as the default version changes with the Qt release and would then decode the
    // same bytes differently.
    stream_.setVersion(QDataStream::Qt_5_4);
    stream_.setByteOrder(QDataStream::BigEndian);
}

// Reads one value unless an earlier field failed; a failed read gives T().
#define SERVICE_PAYLOAD_READ(T)       \
    T value{};                        \
    if (!ok())                        \
        return T();                   \
    stream_ >> value;                 \
    return ok() ? value : T();

QByteArray ServiceMessagePayloadReader::bytes() { SERVICE_PAYLOAD_READ(QByteArray) }
QString ServiceMessagePayloadReader::text() { SERVICE_PAYLOAD_READ(QString) }
qint64 ServiceMessagePayloadReader::int64() { SERVICE_PAYLOAD_READ(qint64) }
qint32 ServiceMessagePayloadReader::int32() { SERVICE_PAYLOAD_READ(qint32) }
qint8 ServiceMessagePayloadReader::int8() { SERVICE_PAYLOAD_READ(qint8) }
quint8 ServiceMessagePayloadReader::uint8() { SERVICE_PAYLOAD_READ(quint8) }
bool ServiceMessagePayloadReader::boolean() { SERVICE_PAYLOAD_READ(bool) }

#undef SERVICE_PAYLOAD_READ

// Reads a 32-bit count and then that many elements. With a count of 3 and bytes for two elements,
// the third read fails and the list comes back empty, not with two entries.
template <typename T, typename ReadElement>
QList<T> ServiceMessagePayloadReader::readList(ReadElement readElement)
{
    QList<T> list;
    quint32 count = 0;
    if (!ok())
        return list;
    stream_ >> count;
    // Every element takes at least one byte, so the loop ends with the
    // payload; nothing is reserved from the count.
    for (quint32 i = 0; i < count && ok(); ++i) {
        T element = readElement();
        if (!ok())
            break;
        list.append(element);
    }
    if (!ok())
        list.clear();
    return list;
}

QList<qint64> ServiceMessagePayloadReader::int64List()
{
    return readList<qint64>([this] { return int64(); });
}

QList<QByteArray> ServiceMessagePayloadReader::bytesList()
{
    return readList<QByteArray>([this] { return bytes(); });
}

QList<QPair<QByteArray, qint64>> ServiceMessagePayloadReader::senderMessageIdList()
{
    return readList<QPair<QByteArray, qint64>>([this] {
        // Read into a variable first: C++ does not fix the order in which function arguments are
        // evaluated, and the hash precedes the id in the stream.
        const QByteArray hash = bytes();
        return qMakePair(hash, int64());
    });
}

QList<QPair<QByteArray, quint8>> ServiceMessagePayloadReader::memberRoleList()
{
    return readList<QPair<QByteArray, quint8>>([this] {
        const QByteArray hash = bytes();
        return qMakePair(hash, uint8());
    });
}

QList<GroupChatMemberInfo> ServiceMessagePayloadReader::memberList()
{
    return readList<GroupChatMemberInfo>([this] {
        GroupChatMemberInfo member;
        member.loginHash = bytes();
        // Made unsigned so that the masks work on plain bits.
        const quint8 flags = static_cast<quint8>(int8());
        // The role number is the inverse of the bit: flags 0x03 give role 0, accepted and not
        // muted; flags 0x04 give role 1, not accepted and muted.
        member.role = (flags & 0x01) ? 0 : 1;
        member.accepted = (flags & 0x02) != 0;
        member.muted = (flags & 0x04) != 0;
        member.description = bytes();
        return member;
    });
}
