/*
 * Streams JSON text into a growing buffer, with each named write emitting its key and then its
 * value. Each writer result passes through one check that records failure until reset, so a caller
 * can make many writes and test status once at the end.
 */
#include "messenger/jsonserializerbase.h"

#include <cstring>

namespace Messenger {

namespace {

constexpr size_t InitialCapacity = 256;

}  // namespace

// The writer is bound to the buffer, so buffer_ has to be declared before writer_: members
// initialise in declaration order.
JsonSerializerBase::JsonSerializerBase(Type type)
    : DataSerializer(type)
    , buffer_(std::make_unique<rapidjson::StringBuffer>(nullptr, InitialCapacity))
    , writer_(*buffer_)
{
}

JsonSerializerBase::~JsonSerializerBase() = default;

void JsonSerializerBase::reset()
{
    // Frees the old text, so pointers obtained from data() dangle. The writer still refers to the
    // old buffer until it is reset on the next line.
    buffer_ = std::make_unique<rapidjson::StringBuffer>(nullptr, InitialCapacity);
    writer_.Reset(*buffer_);
    error_ = false;
}

int JsonSerializerBase::status() const { return error_ ? 1 : 0; }

int JsonSerializerBase::size() const { return int(buffer_->GetSize()); }

// Points into the buffer, so a later write may invalidate it.
const char* JsonSerializerBase::data() const { return buffer_->GetString(); }

bool JsonSerializerBase::checked(bool written)
{
    if (!written)
        error_ = true;
    return written;
}

bool JsonSerializerBase::key(const char* name)
{
    // Without a name only the value is written, as for the root object.
    if (!name)
        return true;
    return checked(writer_.Key(name, rapidjson::SizeType(std::strlen(name))));
}

// A failed key stops the value from being written.
bool JsonSerializerBase::writeNull(const char* name) { return key(name) && checked(writer_.Null()); }

bool JsonSerializerBase::writeBytes(const char* name, const char* bytes, int length)
{
    // Checked before the key goes out, so bad arguments leave no key without a value.
    if (length < 0 || (!bytes && length > 0))
        return checked(false);
    // Null bytes of zero length become an empty string, not a JSON null.
    return key(name) && checked(writer_.String(bytes ? bytes : "", rapidjson::SizeType(length)));
}

bool JsonSerializerBase::writeByteArray(const char* name, const QByteArray& value)
{
    return writeBytes(name, value.constData(), value.size());
}

bool JsonSerializerBase::writeInt64(const char* name, qint64 value)
{
    return key(name) && checked(writer_.Int64(value));
}

bool JsonSerializerBase::writeUInt64(const char* name, quint64 value)
{
    return key(name) && checked(writer_.Uint64(value));
}

bool JsonSerializerBase::writeInt32(const char* name, qint32 value) { return key(name) && checked(writer_.Int(value)); }

bool JsonSerializerBase::writeUInt32(const char* name, quint32 value)
{
    return key(name) && checked(writer_.Uint(value));
}

// JSON does not record integer width, so narrow types widen without changing the text.
bool JsonSerializerBase::writeInt16(const char* name, qint16 value) { return writeInt32(name, value); }

bool JsonSerializerBase::writeUInt16(const char* name, quint16 value) { return writeUInt32(name, value); }

bool JsonSerializerBase::writeInt8(const char* name, qint8 value) { return writeInt32(name, value); }

bool JsonSerializerBase::writeUInt8(const char* name, quint8 value) { return writeUInt32(name, value); }

bool JsonSerializerBase::writeBool(const char* name, bool value) { return key(name) && checked(writer_.Bool(value)); }

bool JsonSerializerBase::beginObject(const char* name) { return key(name) && checked(writer_.StartObject()); }

bool JsonSerializerBase::endObject() { return checked(writer_.EndObject()); }

// Writes nothing, since in JSON the value itself shows that it is present.
bool JsonSerializerBase::writeNotNull() { return true; }

}  // namespace Messenger
