/*
 * Ties the three encodings to their writers and content types. Both lookups start from the same
 * Type values, so a new encoding needs a case in create and in mimeType and an entry in the list
 * of typeFromMimeType.
 */
#include "messenger/dataserializer.h"

#include "messenger/jsonserializer.h"
#include "messenger/jsonstreamserializer.h"
#include "messenger/qdatastreamserializer.h"

namespace Messenger {

DataSerializer::DataSerializer(Type type)
    : type_(type)
{
}

DataSerializer::~DataSerializer() = default;

std::unique_ptr<DataSerializer> DataSerializer::create(int type)
{
    switch (type) {
    case BinaryStream: return std::make_unique<QDataStreamSerializer>();
    case JsonStream: return std::make_unique<JsonStreamSerializer>();
    case JsonDocument: return std::make_unique<JsonSerializer>();
    }
    return nullptr;
}

QByteArray DataSerializer::mimeType(int type)
{
    static const QByteArray binary("application/vnd-binary-stream");
    static const QByteArray jsonStream("application/json+stream");
    static const QByteArray json("application/json");
    switch (type) {
    case BinaryStream: return binary;
    case JsonStream: return jsonStream;
    case JsonDocument: return json;
    }
    return QByteArray();
}

int DataSerializer::typeFromMimeType(const QByteArray& mimeType)
{
    // Searching through mimeType keeps both directions consistent. The match is exact:
    // "application/json" gives 2, while "application/json; charset=utf-8" gives -1.
    for (int type : {BinaryStream, JsonStream, JsonDocument}) {
        if (mimeType == DataSerializer::mimeType(type))
            return type;
    }
    return -1;
}

}  // namespace Messenger
