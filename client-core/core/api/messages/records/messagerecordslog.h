#pragma once

#include <QLoggingCategory>

// The message API's category, shared by its records.
Q_DECLARE_LOGGING_CATEGORY(lcMessageRecords)
