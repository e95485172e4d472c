#pragma once

#include <cstddef>

namespace Messenger {

class DataSerializer;
class DataDeserializer;

// One declared field of a record family.
struct FieldDescriptor
{
    using WriteFunction = bool (*)(DataSerializer& serializer, const char* name, const void* value);
    using ReadFunction = bool (*)(DataDeserializer& deserializer, const char* name, void* value);

    const char* name = nullptr;
    const char* typeName = nullptr;
    // From the record's _SerializedData subobject to the field.
    std::ptrdiff_t offset = 0;
    // The data version of the class that declared the field.
    int version = 1;
    WriteFunction write = nullptr;
    ReadFunction read = nullptr;
};

}  // namespace Messenger
