#pragma once

#include <QLoggingCategory>

// The message-service client's category, shared by its engine.
Q_DECLARE_LOGGING_CATEGORY(lcSmapiNetwork)
