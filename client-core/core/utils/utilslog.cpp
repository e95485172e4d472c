/*
 * Defines the logging category that the header declares, with its name taken from a shared
 * constant.
 */
#include "core/utils/utilslog.h"

#include "core/utils/coreconstants.h"

Q_LOGGING_CATEGORY(lcUtils, CoreApi::LogCategory::kUtilsUt)
