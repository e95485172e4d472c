#pragma once

#include "messenger/datadeserializer.h"

#include <QBuffer>
#include <QDataStream>

namespace Messenger {

// Reads the binary stream purely by position; names are ignored. The first
// failed read leaves the stream in its error state, so every later read fails.
class QDataStreamDeserializer : public DataDeserializer
{
public:
    QDataStreamDeserializer();
    ~QDataStreamDeserializer() override;

    bool setData(const char* data, int length) override;
    int status() const override;

    bool readNull(const char* name, bool& isNull) override;
    bool readByteArray(const char* name, QByteArray& value) override;
    bool readInt64(const char* name, qint64& value) override;
    bool readUInt64(const char* name, quint64& value) override;
    bool readInt32(const char* name, qint32& value) override;
    bool readUInt32(const char* name, quint32& value) override;
    bool readInt16(const char* name, qint16& value) override;
    bool readUInt16(const char* name, quint16& value) override;
    bool readInt8(const char* name, qint8& value) override;
    bool readUInt8(const char* name, quint8& value) override;
    bool readBool(const char* name, bool& value) override;
    bool beginObject(const char* name) override;
    bool endObject() override;

private:
    bool good() const;
    bool fail();
    // Reads sizeof(T) bytes into value only when the input still holds them.
    template <typename T>
    bool take(T& value);
    bool expectMarker(quint8 marker);

    QBuffer buffer_;
    QDataStream stream_;
};

}  // namespace Messenger
