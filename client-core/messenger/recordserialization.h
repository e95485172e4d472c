#pragma once

#include "messenger/_serializeddata.h"
#include "messenger/datadeserializer.h"
#include "messenger/dataserializer.h"
#include "messenger/fielddescriptor.h"

#include <QList>
#include <QVector>

// Generic writing and reading of records, record lists and value lists through
// any back end. Every function answers false at the first failed step.
namespace Messenger {

// The most items a list can carry: its "count" is 16 bits.
constexpr int MaxListItems = 0xFFFF;

// Writes the fields up to the given data version.
bool writeRecordObject(DataSerializer& serializer, const char* name, const _SerializedData& record, int dataVersion,
                       const QVector<FieldDescriptor>& fields);
// Reads the fields up to the stored version that a record of the given data
// version holds; the others keep their defaults.
bool readRecordObject(DataDeserializer& deserializer, const char* name, _SerializedData& record, int dataVersion,
                      const QVector<FieldDescriptor>& fields);

// The key of list item i: i in decimal.
class ListItemKey
{
public:
    explicit ListItemKey(int index);
    const char* c_str() const { return text_; }

private:
    char text_[12];
};

// The frame of every list: the object, then "count". A list longer than
// MaxListItems cannot be written.
bool beginListWrite(DataSerializer& serializer, const char* name, int count);
bool beginListRead(DataDeserializer& deserializer, const char* name, quint16& count);

template <typename Record>
bool writeSerializedData(DataSerializer& serializer, const char* name, const Record& record)
{
    return writeRecordObject(serializer, name, record, record.dataVersion(), Record::fieldDescriptors());
}

template <typename Record>
bool readSerializedData(DataDeserializer& deserializer, const char* name, Record& record)
{
    return readRecordObject(deserializer, name, record, record.dataVersion(), Record::fieldDescriptors());
}

template <typename Item, typename WriteItem>
bool writeValueList(DataSerializer& serializer, const char* name, const QList<Item>& list, WriteItem writeItem)
{
    if (!beginListWrite(serializer, name, list.size()))
        return false;
    for (int i = 0; i < list.size(); ++i) {
        if (!writeItem(serializer, ListItemKey(i).c_str(), list.at(i)))
            return false;
    }
    return serializer.endObject();
}

// Items already read stay in the list when a later one fails; the caller
// discards the result. Nothing is reserved from the count, which comes from
// the input: the list grows only by items actually read.
template <typename Item, typename ReadItem>
bool readValueList(DataDeserializer& deserializer, const char* name, QList<Item>& list, ReadItem readItem)
{
    list.clear();
    quint16 count = 0;
    if (!beginListRead(deserializer, name, count))
        return false;
    for (int i = 0; i < count; ++i) {
        Item item;
        if (!readItem(deserializer, ListItemKey(i).c_str(), item))
            return false;
        list.append(std::move(item));
    }
    return deserializer.endObject();
}

template <typename Record>
bool writeSerializedDataList(DataSerializer& serializer, const char* name, const QList<Record>& list)
{
    return writeValueList(serializer, name, list, [](DataSerializer& s, const char* key, const Record& item) {
        return writeSerializedData(s, key, item);
    });
}

// Each item is constructed as Record (the newest class of its family) first.
template <typename Record>
bool readSerializedDataList(DataDeserializer& deserializer, const char* name, QList<Record>& list)
{
    return readValueList(deserializer, name, list, [](DataDeserializer& d, const char* key, Record& item) {
        return readSerializedData(d, key, item);
    });
}

}  // namespace Messenger
