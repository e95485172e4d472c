/*
 * Selects the concrete reader for an encoding and supplies default hooks that do nothing and
 * report success. A reader whose encoding needs object boundaries or the hint about the current
 * value overrides them.
 */
#include "messenger/datadeserializer.h"

#include "messenger/jsondeserializer.h"
#include "messenger/jsonstreamdeserializer.h"
#include "messenger/qdatastreamdeserializer.h"

namespace Messenger {

DataDeserializer::DataDeserializer(DataSerializer::Type type)
    : type_(type)
{
}

DataDeserializer::~DataDeserializer() = default;

bool DataDeserializer::beginObject(const char*) { return true; }

bool DataDeserializer::endObject() { return true; }

void DataDeserializer::useCurrentValue() {}

std::unique_ptr<DataDeserializer> DataDeserializer::create(int type)
{
    // The plain int allows numbers outside the enum; they match no case and reach the null return.
    switch (type) {
    case DataSerializer::BinaryStream: return std::make_unique<QDataStreamDeserializer>();
    case DataSerializer::JsonStream: return std::make_unique<JsonStreamDeserializer>();
    case DataSerializer::JsonDocument: return std::make_unique<JsonDeserializer>();
    }
    return nullptr;
}

}  // namespace Messenger
