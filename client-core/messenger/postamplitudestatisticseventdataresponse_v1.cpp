/*
 * Declares the response's single field, result, binding its name and the type name Error to the
 * member.
 */
#include "messenger/postamplitudestatisticseventdataresponse_v1.h"

namespace Messenger {

PostAmplitudeStatisticsEventDataResponse_v1::PostAmplitudeStatisticsEventDataResponse_v1()
{
    declareFields(this, [this] {
        return FieldList{field(this, "result", "Error", &PostAmplitudeStatisticsEventDataResponse_v1::result)};
    });
}

}  // namespace Messenger
