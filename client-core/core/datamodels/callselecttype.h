#pragma once

#include <QtGlobal>

namespace CoreApi {

// The kind of calls a call-history list shows.
enum CallSelectType : qint32 {
    AllCalls = 0,
    IncomingCalls = 1,
    OutgoingCalls = 2,
    MissedCalls = 3,  // calls whose result is 5
};

}  // namespace CoreApi
