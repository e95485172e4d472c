/*
 * Each function's static mutex is built at its first call.
 */
#include "core/utils/processlocks.h"

namespace CoreApi {

QMutex& messageServiceRegistrationLock()
{
    static QMutex lock;
    return lock;
}

QMutex& sqliteResultLock()
{
    static QMutex lock;
    return lock;
}

}  // namespace CoreApi
