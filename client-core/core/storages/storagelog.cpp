/*
 * Defines the logging category that the storages' shared header declares.
 */
#include "core/storages/storagelog.h"

Q_LOGGING_CATEGORY(lcStorage, "c.other.st")
