/*
 * Encodes values one after another into a byte array that the serializer owns, through a
 * QDataStream opened over it. The names passed to the writers are ignored. Scalars, byte arrays
 * and the one-byte markers all go through put, while writeBytes calls the stream directly. A
 * stream error sticks until reset, so later writes keep answering false.
 */
#include "messenger/qdatastreamserializer.h"

#include "messenger/binarystreammarkers.h"

namespace Messenger {

QDataStreamSerializer::QDataStreamSerializer()
    : DataSerializer(BinaryStream)
    , stream_(&bytes_, QIODevice::WriteOnly)
{
    stream_.setVersion(QDataStream::Qt_4_0);
    stream_.setByteOrder(QDataStream::BigEndian);
}

QDataStreamSerializer::~QDataStreamSerializer() = default;

void QDataStreamSerializer::reset()
{
    bytes_.clear();
    // The stream's device keeps its own position, so without this seek the next write would land
    // past the start of the cleared array.
    stream_.device()->seek(0);
    stream_.resetStatus();
}

int QDataStreamSerializer::status() const { return stream_.status(); }

int QDataStreamSerializer::size() const { return bytes_.size(); }

const char* QDataStreamSerializer::data() const { return bytes_.constData(); }

template <typename T>
bool QDataStreamSerializer::put(T value)
{
    // T selects the stream operator and so the width: a qint16 of 258 goes out as the bytes 01 02.
    stream_ << value;
    return stream_.status() == QDataStream::Ok;
}

bool QDataStreamSerializer::writeMarker(quint8 marker) { return put(marker); }

bool QDataStreamSerializer::writeNull(const char*) { return writeMarker(BinaryStreamMarkers::Null); }

bool QDataStreamSerializer::writeNotNull() { return writeMarker(BinaryStreamMarkers::NotNull); }

bool QDataStreamSerializer::beginObject(const char*) { return writeMarker(BinaryStreamMarkers::BeginObject); }

bool QDataStreamSerializer::endObject() { return writeMarker(BinaryStreamMarkers::EndObject); }

bool QDataStreamSerializer::writeBytes(const char*, const char* bytes, int length)
{
    // A negative length would become a huge unsigned one in the cast below.
    if (length < 0)
        return false;
    // Emits a 32-bit length and then the raw bytes, the layout a non-null QByteArray also gets.
    stream_.writeBytes(bytes, uint(length));
    return stream_.status() == QDataStream::Ok;
}

bool QDataStreamSerializer::writeByteArray(const char*, const QByteArray& value) { return put(value); }

bool QDataStreamSerializer::writeInt64(const char*, qint64 value) { return put(value); }

bool QDataStreamSerializer::writeUInt64(const char*, quint64 value) { return put(value); }

bool QDataStreamSerializer::writeInt32(const char*, qint32 value) { return put(value); }

bool QDataStreamSerializer::writeUInt32(const char*, quint32 value) { return put(value); }

bool QDataStreamSerializer::writeInt16(const char*, qint16 value) { return put(value); }

bool QDataStreamSerializer::writeUInt16(const char*, quint16 value) { return put(value); }

bool QDataStreamSerializer::writeInt8(const char*, qint8 value) { return put(value); }

bool QDataStreamSerializer::writeUInt8(const char*, quint8 value) { return put(value); }

bool QDataStreamSerializer::writeBool(const char*, bool value) { return put(value); }

}  // namespace Messenger
