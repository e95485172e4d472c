/*
 * Reads a binary stream strictly in sequence from a buffer. Names are ignored, so calls must
 * follow the order in which the values were written. The fixed-size reads go through take, which
 * checks the status and the bytes left; once the stream status is bad, later reads fail until
 * setData resets it.
 */
#include "messenger/qdatastreamdeserializer.h"

#include "messenger/binarystreammarkers.h"

namespace Messenger {

QDataStreamDeserializer::QDataStreamDeserializer()
    : DataDeserializer(DataSerializer::BinaryStream)
    , stream_(&buffer_)
{
    // Version and byte order are fixed so that the format does not change with the Qt release in
    // use.
    stream_.setVersion(QDataStream::Qt_4_0);
    stream_.setByteOrder(QDataStream::BigEndian);
}

QDataStreamDeserializer::~QDataStreamDeserializer() = default;

bool QDataStreamDeserializer::setData(const char* data, int length)
{
    if (!data || length <= 0)
        return false;
    // QBuffer refuses new data while it is open, so it must be closed first.
    buffer_.close();
    buffer_.setData(data, length);
    buffer_.open(QIODevice::ReadOnly);
    stream_.resetStatus();
    return buffer_.isOpen();
}

int QDataStreamDeserializer::status() const { return stream_.status(); }

bool QDataStreamDeserializer::good() const { return buffer_.isOpen() && stream_.status() == QDataStream::Ok; }

bool QDataStreamDeserializer::fail()
{
    // A wrong marker is reported by this same status. QDataStream keeps the first error, so a
    // later call does not replace it.
    stream_.setStatus(QDataStream::ReadPastEnd);
    return false;
}

template <typename T>
bool QDataStreamDeserializer::take(T& value)
{
    if (!good())
        return false;
    // Checking first leaves value untouched when the input is too short.
    if (buffer_.bytesAvailable() < qint64(sizeof(T)))
        return fail();
    stream_ >> value;
    return stream_.status() == QDataStream::Ok;
}

bool QDataStreamDeserializer::expectMarker(quint8 marker)
{
    quint8 byte = 0;
    if (!take(byte))
        return false;
    return byte == marker || fail();
}

bool QDataStreamDeserializer::beginObject(const char*) { return expectMarker(BinaryStreamMarkers::BeginObject); }

bool QDataStreamDeserializer::endObject() { return expectMarker(BinaryStreamMarkers::EndObject); }

bool QDataStreamDeserializer::readNull(const char*, bool& isNull)
{
    quint8 byte = 0;
    if (!take(byte))
        return false;
    if (byte == BinaryStreamMarkers::Null)
        isNull = true;
    else if (byte == BinaryStreamMarkers::NotNull)
        isNull = false;
    else
        return fail();
    return true;
}

bool QDataStreamDeserializer::readByteArray(const char*, QByteArray& value)
{
    // The bytes 00 00 00 03 announce three bytes of content; one reserved length stands for a null
    // array and has no content after it.
    quint32 length = 0;
    if (!take(length))
        return false;
    if (length == BinaryStreamMarkers::NullByteArrayLength) {
        value = QByteArray();
        return true;
    }
    // The length comes from outside: it must fit in what is left before
    // anything of that size is allocated.
    if (qint64(length) > buffer_.bytesAvailable())
        return fail();
    // The cast cannot overflow, as length is now bounded by a buffer whose size came from an int.
    QByteArray bytes(int(length), Qt::Uninitialized);
    if (length > 0 && stream_.readRawData(bytes.data(), int(length)) != int(length))
        return fail();
    // Zero length is a value of its own, apart from the null case above.
    if (length == 0)
        bytes = QByteArray("");
    value = bytes;
    return true;
}

bool QDataStreamDeserializer::readInt64(const char*, qint64& value) { return take(value); }

bool QDataStreamDeserializer::readUInt64(const char*, quint64& value) { return take(value); }

bool QDataStreamDeserializer::readInt32(const char*, qint32& value) { return take(value); }

bool QDataStreamDeserializer::readUInt32(const char*, quint32& value) { return take(value); }

bool QDataStreamDeserializer::readInt16(const char*, qint16& value) { return take(value); }

bool QDataStreamDeserializer::readUInt16(const char*, quint16& value) { return take(value); }

bool QDataStreamDeserializer::readInt8(const char*, qint8& value) { return take(value); }

bool QDataStreamDeserializer::readUInt8(const char*, quint8& value) { return take(value); }

bool QDataStreamDeserializer::readBool(const char*, bool& value)
{
    qint8 byte = 0;
    if (!take(byte))
        return false;
    // A byte other than 0 counts as true, so 2 does as well.
    value = byte != 0;
    return true;
}

}  // namespace Messenger
