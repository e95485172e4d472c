#pragma once

#include <QMetaType>

namespace CoreApi {
namespace ApiV2 {

// How a message-service request or block transfer ended.
enum MessageServiceRequestResult {
    Success = 0,
    NetworkProblem = 1,
    AuthorizationFailed = 2,
    Failed = 3,
    CertificatesChanged = 4,
    Cancelled = 5,
    ConnectionClosed = 6,
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::MessageServiceRequestResult)
