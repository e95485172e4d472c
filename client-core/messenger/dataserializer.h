#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

namespace Messenger {

// Writes records in one encoding; callers pick the encoding by Type or by the
// HTTP content type that names it and never see the bytes' shape. Every write
// answers true on success. Names are member keys where the encoding has them.
class DataSerializer
{
public:
    enum Type : int {
        BinaryStream = 0,
        JsonStream = 1,
        JsonDocument = 2,
    };

    explicit DataSerializer(Type type);
    virtual ~DataSerializer();

    DataSerializer(const DataSerializer&) = delete;
    DataSerializer& operator=(const DataSerializer&) = delete;

    // Starts the output; call once on a new serializer before the first write.
    virtual void reset() = 0;
    virtual int status() const = 0;
    virtual int size() const = 0;
    virtual const char* data() const = 0;

    virtual bool writeNull(const char* name) = 0;
    virtual bool writeBytes(const char* name, const char* bytes, int length) = 0;
    virtual bool writeByteArray(const char* name, const QByteArray& value) = 0;
    virtual bool writeInt64(const char* name, qint64 value) = 0;
    virtual bool writeUInt64(const char* name, quint64 value) = 0;
    virtual bool writeInt32(const char* name, qint32 value) = 0;
    virtual bool writeUInt32(const char* name, quint32 value) = 0;
    virtual bool writeInt16(const char* name, qint16 value) = 0;
    virtual bool writeUInt16(const char* name, quint16 value) = 0;
    virtual bool writeInt8(const char* name, qint8 value) = 0;
    virtual bool writeUInt8(const char* name, quint8 value) = 0;
    virtual bool writeBool(const char* name, bool value) = 0;
    // A null name is the top-level object.
    virtual bool beginObject(const char* name) = 0;
    virtual bool endObject() = 0;
    // The optional value written next is present.
    virtual bool writeNotNull() = 0;

    Type type() const { return type_; }

    // A new serializer of that Type; null for an unknown Type.
    static std::unique_ptr<DataSerializer> create(int type);
    // The content type naming a Type; empty for an unknown Type.
    static QByteArray mimeType(int type);
    // The Type whose content type equals the text byte for byte; -1 otherwise.
    static int typeFromMimeType(const QByteArray& mimeType);

    // The bytes written so far.
    QByteArray toByteArray() const { return QByteArray(data(), size()); }

private:
    const Type type_;
};

}  // namespace Messenger
