#pragma once

#include <QLoggingCategory>

// Categories of the call transport: the signalling records and their ciphers
// ("c.calls.ap") and the reliable signal transport ("c.utils.nt").
Q_DECLARE_LOGGING_CATEGORY(lcCallsAp)
Q_DECLARE_LOGGING_CATEGORY(lcCallsUtilsNt)
