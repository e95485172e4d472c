#pragma once

#include <QLoggingCategory>

// "c.files.cr": the crypto container and its file objects.
Q_DECLARE_LOGGING_CATEGORY(lcCryptoContainer)
