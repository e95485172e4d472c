/*
 * Defines the logging category that the account tasks write to.
 */
#include "core/models/accounttasks/accounttaskslog.h"

Q_LOGGING_CATEGORY(lcAccountTasks, "c.accnt.md")
