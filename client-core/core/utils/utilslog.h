#pragma once

#include <QLoggingCategory>

// "c.utils.ut": cross-thread calls and the debugging tools.
Q_DECLARE_LOGGING_CATEGORY(lcUtils)
