#pragma once

#include "messenger/jsonserializerbase.h"

namespace Messenger {

// Compact JSON for the JSON document content type.
class JsonSerializer : public JsonSerializerBase
{
public:
    JsonSerializer()
        : JsonSerializerBase(JsonDocument)
    {
    }
};

}  // namespace Messenger
