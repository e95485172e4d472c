#pragma once

#include <QMutex>

namespace CoreApi {

// Held by the message-service client's constructor while it builds one
// instance of each record it uses, so their field registries are complete
// before its thread works with them.
QMutex& messageServiceRegistrationLock();

// Shared by all result objects of the program's SQLite driver.
QMutex& sqliteResultLock();

}  // namespace CoreApi
