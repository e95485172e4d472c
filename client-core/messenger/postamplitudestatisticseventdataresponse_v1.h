/*
 * Defines a response record that carries nothing but a result, declared as a field when the object
 * is constructed.
 */
#pragma once

#include "messenger/error.h"
#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

namespace Messenger {

// Response to PostAmplitudeStatisticsEventData.
class PostAmplitudeStatisticsEventDataResponse_v1 : public SerializedData<PostAmplitudeStatisticsEventDataResponse_v1>
{
public:
    PostAmplitudeStatisticsEventDataResponse_v1();

    Error result;
};

}  // namespace Messenger
