/*
 * Parses the input into a document tree and answers reads by looking names up in the object on top
 * of a stack. The order of use is setData, then beginObject with a null name to enter the root,
 * then reads and nested objects, each closed by endObject. A failed call returns false and also
 * sets an error flag that later successes do not clear; only the next setData does.
 */
#include "messenger/jsondeserializer.h"

#include "messenger/jsonintegers.h"

#include <cstring>

namespace Messenger {

JsonDeserializer::JsonDeserializer()
    : DataDeserializer(DataSerializer::JsonDocument)
{
}

JsonDeserializer::~JsonDeserializer() = default;

bool JsonDeserializer::setData(const char* data, int length)
{
    // The stack points into the old document, so it is emptied before that document is replaced.
    entered_.clear();
    error_ = false;
    parsed_ = false;
    if (!data || length <= 0)
        return fail();
    // Iterative: nesting depth in the input never grows the call stack. The
    // document copies every string, so the input need not outlive this call.
    document_ = std::make_unique<rapidjson::Document>();
    document_->Parse<rapidjson::kParseIterativeFlag>(data, size_t(length));
    // Valid JSON with another root, such as an array, is refused too.
    parsed_ = !document_->HasParseError() && document_->IsObject();
    return parsed_ || fail();
}

int JsonDeserializer::status() const { return error_ ? 1 : 0; }

bool JsonDeserializer::fail()
{
    error_ = true;
    return false;
}

const rapidjson::Value* JsonDeserializer::member(const char* name)
{
    if (!name || entered_.empty()) {
        fail();
        return nullptr;
    }
    const rapidjson::Value& object = *entered_.back();
    const auto found = object.FindMember(rapidjson::StringRef(name, rapidjson::SizeType(std::strlen(name))));
    if (found == object.MemberEnd()) {
        fail();
        return nullptr;
    }
    return &found->value;
}

bool JsonDeserializer::beginObject(const char* name)
{
    if (!name) {
        // A null name means the root object, which can be entered only after a successful parse.
        if (!parsed_)
            return fail();
        entered_.push_back(document_.get());
        return true;
    }
    const rapidjson::Value* value = member(name);
    if (!value)
        return false;
    if (!value->IsObject())
        return fail();
    entered_.push_back(value);
    return true;
}

bool JsonDeserializer::endObject()
{
    // An endObject without a matching beginObject is an error.
    if (entered_.empty())
        return fail();
    entered_.pop_back();
    return true;
}

bool JsonDeserializer::readNull(const char* name, bool& isNull)
{
    const rapidjson::Value* value = member(name);
    if (!value)
        return false;
    // Null is a normal answer here; only a missing member fails.
    isNull = value->IsNull();
    return true;
}

bool JsonDeserializer::readByteArray(const char* name, QByteArray& value)
{
    const rapidjson::Value* found = member(name);
    if (!found)
        return false;
    // A JSON null is refused as well, so a nullable value has to be probed with readNull first.
    if (!found->IsString())
        return fail();
    // Passing the length preserves NUL bytes inside the string.
    value = QByteArray(found->GetString(), int(found->GetStringLength()));
    return true;
}

bool JsonDeserializer::readBool(const char* name, bool& value)
{
    const rapidjson::Value* found = member(name);
    if (!found)
        return false;
    value = found->IsTrue();
    return true;
}

template <typename T>
bool JsonDeserializer::readNumber(const char* name, T& value)
{
    const rapidjson::Value* found = member(name);
    if (!found)
        return false;
    // A number with a fraction or an exponent is not an integer, even "1.0".
    if (!found->IsNumber() || found->IsDouble())
        return fail();
    // Neither a double nor an int64, the number must be an unsigned value above the signed range.
    // For 18446744073709551615 the bits become -1 with the flag set: quint64 recovers the value,
    // while quint32 refuses it. A plain 300 read as quint8 fails because it exceeds 255.
    const bool aboveInt64 = !found->IsInt64();
    const qint64 bits = aboveInt64 ? qint64(found->GetUint64()) : found->GetInt64();
    return storeJsonInteger(bits, aboveInt64, value) || fail();
}

bool JsonDeserializer::readInt64(const char* name, qint64& value) { return readNumber(name, value); }

bool JsonDeserializer::readUInt64(const char* name, quint64& value) { return readNumber(name, value); }

bool JsonDeserializer::readInt32(const char* name, qint32& value) { return readNumber(name, value); }

bool JsonDeserializer::readUInt32(const char* name, quint32& value) { return readNumber(name, value); }

bool JsonDeserializer::readInt16(const char* name, qint16& value) { return readNumber(name, value); }

bool JsonDeserializer::readUInt16(const char* name, quint16& value) { return readNumber(name, value); }

bool JsonDeserializer::readInt8(const char* name, qint8& value) { return readNumber(name, value); }

bool JsonDeserializer::readUInt8(const char* name, quint8& value) { return readNumber(name, value); }

}  // namespace Messenger
