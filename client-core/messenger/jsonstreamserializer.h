#pragma once

#include "messenger/jsonserializerbase.h"

namespace Messenger {

// Compact JSON for the streamed JSON content type.
class JsonStreamSerializer : public JsonSerializerBase
{
public:
    JsonStreamSerializer()
        : JsonSerializerBase(JsonStream)
    {
    }
};

}  // namespace Messenger
