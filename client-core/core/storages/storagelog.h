#pragma once

#include <QLoggingCategory>

// "c.other.st": the storage base and the storages of the unencrypted database.
Q_DECLARE_LOGGING_CATEGORY(lcStorage)
