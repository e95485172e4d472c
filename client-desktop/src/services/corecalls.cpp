/*
 * Defines the logging category under which the CoreCalls templates report failed calls.
 */
#include "services/corecalls.h"

Q_LOGGING_CATEGORY(lcCoreCalls, "app.coreCalls")
