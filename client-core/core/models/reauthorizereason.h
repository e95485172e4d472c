#pragma once

#include <QMetaType>

namespace CoreApi {

// Why the core asks the user to authorise this device again.
enum class ReauthorizeReason : int {
    CertificatesExpired = 0,
    DeviceSessionRemovedByMe = 1,
    UnknownError = 2,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ReauthorizeReason)
