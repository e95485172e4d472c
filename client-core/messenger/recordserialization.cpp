/*
 * Writes and reads records and list frames by walking field descriptors instead of naming members.
 * A record is an object holding its data version and then its fields, each handled by the function
 * its descriptor carries. Failure returns at once: fields already read stay changed, and an object
 * already begun is not closed.
 */
#include "messenger/recordserialization.h"

#include <cstdio>

namespace Messenger {

namespace {

const char* const DataVersionKey = "__data_version__";
const char* const CountKey = "count";

const char* fieldAddress(const _SerializedData& record, const FieldDescriptor& field)
{
    // Offsets count from the _SerializedData base, as SerializedData::field computes them.
    return reinterpret_cast<const char*>(&record) + field.offset;
}

}  // namespace

bool writeRecordObject(DataSerializer& serializer, const char* name, const _SerializedData& record, int dataVersion,
                       const QVector<FieldDescriptor>& fields)
{
    if (!serializer.beginObject(name))
        return false;
    if (!serializer.writeUInt32(DataVersionKey, quint32(dataVersion)))
        return false;
    for (const FieldDescriptor& field : fields) {
        // Stopping here relies on the list being ordered by version; an older field placed after a
        // newer one would be dropped.
        if (field.version > dataVersion)
            break;
        if (!field.write(serializer, field.name, fieldAddress(record, field)))
            return false;
    }
    return serializer.endObject();
}

bool readRecordObject(DataDeserializer& deserializer, const char* name, _SerializedData& record, int dataVersion,
                      const QVector<FieldDescriptor>& fields)
{
    if (!deserializer.beginObject(name))
        return false;
    quint32 storedVersion = 0;
    if (!deserializer.readUInt32(DataVersionKey, storedVersion))
        return false;
    // Stored version 1 read into a version 2 chat message skips changed, which keeps the value it
    // had.
    for (const FieldDescriptor& field : fields) {
        // Fields newer than the data are absent from it; fields newer than
        // the record read into do not exist in that object.
        if (quint32(field.version) > storedVersion || field.version > dataVersion)
            continue;
        void* address = const_cast<char*>(fieldAddress(record, field));
        if (!field.read(deserializer, field.name, address))
            return false;
    }
    return deserializer.endObject();
}

ListItemKey::ListItemKey(int index)
{
    // Twelve characters fit the longest int, -2147483648, with its terminator.
    std::snprintf(text_, sizeof(text_), "%d", index);
}

bool beginListWrite(DataSerializer& serializer, const char* name, int count)
{
    // Without this limit 65536 items would be stored as a count of 0.
    if (count > MaxListItems)
        return false;
    return serializer.beginObject(name) && serializer.writeUInt16(CountKey, quint16(count));
}

bool beginListRead(DataDeserializer& deserializer, const char* name, quint16& count)
{
    return deserializer.beginObject(name) && deserializer.readUInt16(CountKey, count);
}

}  // namespace Messenger
