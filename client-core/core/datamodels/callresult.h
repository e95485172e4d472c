#pragma once

#include <QtGlobal>

namespace CoreApi {

// The outcome of a finished call as the call history stores it. Its values
// belong to the call model; the record lists only compare numbers (5 is a
// missed incoming call).
enum CallResult : qint32 {};

}  // namespace CoreApi
