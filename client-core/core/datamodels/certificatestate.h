#pragma once

#include <QMetaType>

namespace CoreApi {

// Life of one generation of the account's key pairs.
enum class CertificateState : int {
    New = 0,      // stored, not yet in use
    Current = 1,  // in use
    Expired = 2,  // superseded or imported
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::CertificateState)
