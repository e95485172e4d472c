#pragma once

#include <QLoggingCategory>

// Categories of the call transport: the signalling records and their ciphers
// ("c.calls.ap"), the reliable signal transport ("c.utils.nt") and the
// direct connection ("c.calls.nt").
Q_DECLARE_LOGGING_CATEGORY(lcCallsAp)
Q_DECLARE_LOGGING_CATEGORY(lcCallsUtilsNt)
Q_DECLARE_LOGGING_CATEGORY(lcCallsNt)
