#pragma once

#include <QMetaType>

namespace CoreApi {

// Where the import of an account's data onto this device stands.
enum class ImportAccountDataState : int {
    ConnectingToServer = 0,
    ImportingContacts = 1,
    ImportingMessages = 2,
    ImportFinished = 3,
    // The last attempt failed; a retry is possible.
    ImportError = 4,
    // Available and not started.
    ReadyToImport = 5,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ImportAccountDataState)
