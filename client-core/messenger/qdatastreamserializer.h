/*
 * Builds the binary form of records in memory. Callers write fields, object frames and null
 * markers in the order the reader will expect them, since the output carries no names to match on,
 * and then take the result through data and size. Calling reset empties the buffer so that one
 * instance can produce another message.
 */
#pragma once

#include "messenger/dataserializer.h"

#include <QByteArray>
#include <QDataStream>

namespace Messenger {

// The binary stream: big-endian values in Qt 4.0 stream format, one-byte
// markers for objects and optionals, no names.
class QDataStreamSerializer : public DataSerializer
{
public:
    QDataStreamSerializer();
    ~QDataStreamSerializer() override;

    void reset() override;
    int status() const override;
    int size() const override;
    // The pointer holds until the next write or reset, which may reallocate the bytes.
    const char* data() const override;

    bool writeNull(const char* name) override;
    bool writeBytes(const char* name, const char* bytes, int length) override;
    bool writeByteArray(const char* name, const QByteArray& value) override;
    bool writeInt64(const char* name, qint64 value) override;
    bool writeUInt64(const char* name, quint64 value) override;
    bool writeInt32(const char* name, qint32 value) override;
    bool writeUInt32(const char* name, quint32 value) override;
    bool writeInt16(const char* name, qint16 value) override;
    bool writeUInt16(const char* name, quint16 value) override;
    bool writeInt8(const char* name, qint8 value) override;
    bool writeUInt8(const char* name, quint8 value) override;
    bool writeBool(const char* name, bool value) override;
    bool beginObject(const char* name) override;
    bool endObject() override;
    bool writeNotNull() override;

private:
    bool writeMarker(quint8 marker);
    template <typename T>
    bool put(T value);

    // Declared before stream_, whose construction takes its address.
    QByteArray bytes_;
    QDataStream stream_;
};

}  // namespace Messenger
