#pragma once

#include <QMetaType>

namespace CoreApi {

// The outcome of importing exported key pairs and chat horizons.
enum class KeysImportResult : int {
    Ok = 0,
    CannotDecrypt = 1,
    UnsupportedVersion = 2,
    LoginMismatch = 3,
    InvalidData = 4,
    KeyDerivationFailed = 5,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::KeysImportResult)
