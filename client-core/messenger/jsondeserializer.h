#pragma once

#include "messenger/datadeserializer.h"

#include <rapidjson/document.h>

#include <memory>
#include <vector>

namespace Messenger {

// Reads a whole JSON document parsed up front: values are found by name in
// the innermost object entered, so member order does not matter.
class JsonDeserializer : public DataDeserializer
{
public:
    JsonDeserializer();
    ~JsonDeserializer() override;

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
    // The first member of that name in the innermost entered object; null
    // (and the error flag set) when there is none.
    const rapidjson::Value* member(const char* name);
    bool fail();
    template <typename T>
    bool readNumber(const char* name, T& value);

    std::unique_ptr<rapidjson::Document> document_;
    std::vector<const rapidjson::Value*> entered_;
    bool parsed_ = false;
    bool error_ = false;
};

}  // namespace Messenger
