#pragma once

#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

namespace Messenger {

// Request: one statistics event, a JSON text carried as bytes.
class PostAmplitudeStatisticsEventData_v1 : public SerializedData<PostAmplitudeStatisticsEventData_v1>
{
public:
    PostAmplitudeStatisticsEventData_v1();

    QByteArray jsonString;
};

}  // namespace Messenger
