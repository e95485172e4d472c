#pragma once

#include "messenger/dataserializer.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>

namespace Messenger {

// Reads records written by the serializer of the same Type. Every read answers
// true on success; after a failure the record being read is abandoned.
class DataDeserializer
{
public:
    explicit DataDeserializer(DataSerializer::Type type);
    virtual ~DataDeserializer();

    DataDeserializer(const DataDeserializer&) = delete;
    DataDeserializer& operator=(const DataDeserializer&) = delete;

    virtual bool setData(const char* data, int length) = 0;
    virtual int status() const = 0;

    // Tells whether the named value is null.
    virtual bool readNull(const char* name, bool& isNull) = 0;
    virtual bool readByteArray(const char* name, QByteArray& value) = 0;
    virtual bool readInt64(const char* name, qint64& value) = 0;
    virtual bool readUInt64(const char* name, quint64& value) = 0;
    virtual bool readInt32(const char* name, qint32& value) = 0;
    virtual bool readUInt32(const char* name, quint32& value) = 0;
    virtual bool readInt16(const char* name, qint16& value) = 0;
    virtual bool readUInt16(const char* name, quint16& value) = 0;
    virtual bool readInt8(const char* name, qint8& value) = 0;
    virtual bool readUInt8(const char* name, quint8& value) = 0;
    virtual bool readBool(const char* name, bool& value) = 0;
    // A null name is the top-level object.
    virtual bool beginObject(const char* name);
    virtual bool endObject();
    // The value just examined by readNull is the one read next.
    virtual void useCurrentValue();

    DataSerializer::Type type() const { return type_; }

    // A new deserializer of that Type; null for an unknown Type.
    static std::unique_ptr<DataDeserializer> create(int type);

private:
    const DataSerializer::Type type_;
};

}  // namespace Messenger
