/*
 * Writes and reads the small value types as named objects and lists, in pairs of functions. Both
 * sides of a pair go through the same fields in the same order, so a change to one needs the same
 * change to the other. The first failed call ends the work and comes back as false, with the
 * object left unclosed; only the message of an error may be missing. The lists pass the
 * single-item functions to the shared list helpers.
 */
#include "messenger/valueserialization.h"

#include "messenger/recordserialization.h"

namespace Messenger {

bool writeErrorValue(DataSerializer& serializer, const char* name, const Error& error)
{
    // The code goes out signed, so that a negative code still reads back
    // through the signed reader in JSON; the binary bytes are the same.
    return serializer.beginObject(name) && serializer.writeUInt32("category", quint32(error.category()))
        && serializer.writeInt32("code", error.code()) && serializer.writeByteArray("string", error.message())
        && serializer.endObject();
}

bool readErrorValue(DataDeserializer& deserializer, const char* name, Error& error)
{
    // Category and code go into locals first, so a failure in either leaves the caller's Error
    // untouched.
    quint32 category = 0;
    qint32 code = 0;
    if (!deserializer.beginObject(name) || !deserializer.readUInt32("category", category)
        || !deserializer.readInt32("code", code))
        return false;
    error.setCategory(int(category));
    error.setCode(code);
    // The record has no details, so old ones are cleared; a reused Error would otherwise show them
    // beside the new code.
    error.setDetails(QByteArray());
    QByteArray message;
    // A failed read is no error here, unlike the category and the code above.
    if (deserializer.readByteArray("string", message))
        error.setMessage(message);
    // A false from here comes after the Error has been changed.
    return deserializer.endObject();
}

bool writeServiceMessageId(DataSerializer& serializer, const char* name, const ServiceMessageId& id)
{
    return serializer.beginObject(name) && serializer.writeUInt64("t", id.t) && serializer.writeUInt64("c", id.c)
        && serializer.endObject();
}

bool readServiceMessageId(DataDeserializer& deserializer, const char* name, ServiceMessageId& id)
{
    // The fields are read straight into id: if "c" fails, id holds the new t beside its old c. Use
    // it only after a true result.
    return deserializer.beginObject(name) && deserializer.readUInt64("t", id.t) && deserializer.readUInt64("c", id.c)
        && deserializer.endObject();
}

bool writeMetaDataItem(DataSerializer& serializer, const char* name, const MetaDataItem& item)
{
    return serializer.beginObject(name) && serializer.writeByteArray("key", item.key)
        && serializer.writeByteArray("mimeType", item.mimeType) && serializer.writeByteArray("value", item.value)
        && serializer.endObject();
}

bool readMetaDataItem(DataDeserializer& deserializer, const char* name, MetaDataItem& item)
{
    // As with the ids, a failure part way leaves the earlier fields overwritten: when "mimeType"
    // fails, the key is already the new one.
    return deserializer.beginObject(name) && deserializer.readByteArray("key", item.key)
        && deserializer.readByteArray("mimeType", item.mimeType) && deserializer.readByteArray("value", item.value)
        && deserializer.endObject();
}

bool writeHttpHeader(DataSerializer& serializer, const char* name, const HttpHeader& header)
{
    return serializer.beginObject(name) && serializer.writeByteArray("name", header.name)
        && serializer.writeByteArray("value", header.value) && serializer.endObject();
}

bool readHttpHeader(DataDeserializer& deserializer, const char* name, HttpHeader& header)
{
    return deserializer.beginObject(name) && deserializer.readByteArray("name", header.name)
        && deserializer.readByteArray("value", header.value) && deserializer.endObject();
}

namespace {

// Gives the serializer's member function the same shape as writeMetaDataItem(), which is what the
// list helper is handed.
bool writeByteArrayItem(DataSerializer& serializer, const char* name, const QByteArray& value)
{
    return serializer.writeByteArray(name, value);
}

bool readByteArrayItem(DataDeserializer& deserializer, const char* name, QByteArray& value)
{
    return deserializer.readByteArray(name, value);
}

}  // namespace

bool writeByteArrayList(DataSerializer& serializer, const char* name, const QByteArrayList& list)
{
    return writeValueList(serializer, name, list, writeByteArrayItem);
}

bool readByteArrayList(DataDeserializer& deserializer, const char* name, QByteArrayList& list)
{
    return readValueList(deserializer, name, list, readByteArrayItem);
}

bool writeMetaData(DataSerializer& serializer, const char* name, const QList<MetaDataItem>& list)
{
    return writeValueList(serializer, name, list, writeMetaDataItem);
}

bool readMetaData(DataDeserializer& deserializer, const char* name, QList<MetaDataItem>& list)
{
    return readValueList(deserializer, name, list, readMetaDataItem);
}

bool writeHttpHeaders(DataSerializer& serializer, const char* name, const QList<HttpHeader>& list)
{
    // Two headers go out as a "count" of 2, then the objects "0" and "1", each with its "name" and
    // "value".
    return writeValueList(serializer, name, list, writeHttpHeader);
}

bool readHttpHeaders(DataDeserializer& deserializer, const char* name, QList<HttpHeader>& list)
{
    return readValueList(deserializer, name, list, readHttpHeader);
}

}  // namespace Messenger
