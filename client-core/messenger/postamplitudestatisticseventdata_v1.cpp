/*
 * Declares the record's single field, jsonString, binding its name and type name to the member
 * that holds it.
 */
#include "messenger/postamplitudestatisticseventdata_v1.h"

namespace Messenger {

PostAmplitudeStatisticsEventData_v1::PostAmplitudeStatisticsEventData_v1()
{
    declareFields(this, [this] {
        return FieldList{field(this, "jsonString", "QByteArray", &PostAmplitudeStatisticsEventData_v1::jsonString)};
    });
}

}  // namespace Messenger
