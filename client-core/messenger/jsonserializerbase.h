#pragma once

#include "messenger/dataserializer.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>

namespace Messenger {

// Compact JSON through RapidJSON's writer. Byte arrays become strings holding
// the bytes themselves: only what JSON requires is escaped, and bytes of 0x80
// and above pass unchanged (the writer does not validate encodings).
class JsonSerializerBase : public DataSerializer
{
public:
    ~JsonSerializerBase() override;

    void reset() override;
    int status() const override;
    int size() const override;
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

protected:
    explicit JsonSerializerBase(Type type);

private:
    using Writer = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                     rapidjson::CrtAllocator, rapidjson::kWriteNoFlags>;

    // Writes the key when there is a name; sets the error flag on failure.
    bool key(const char* name);
    bool checked(bool written);

    std::unique_ptr<rapidjson::StringBuffer> buffer_;
    Writer writer_;
    bool error_ = false;
};

}  // namespace Messenger
