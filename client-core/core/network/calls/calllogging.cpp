/*
 * Defines the call transport's logging categories, with names taken from shared constants.
 */
#include "core/network/calls/calllogging.h"

#include "core/utils/coreconstants.h"

Q_LOGGING_CATEGORY(lcCallsAp, CoreApi::LogCategory::kCallsAp)
Q_LOGGING_CATEGORY(lcCallsUtilsNt, CoreApi::LogCategory::kUtilsNt)
Q_LOGGING_CATEGORY(lcCallsNt, CoreApi::LogCategory::kCallsNt)
