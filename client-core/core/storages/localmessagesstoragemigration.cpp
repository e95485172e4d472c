#include "localmessagesstorage.h"

bool LocalMessagesStorage::migrate(int previousVersion)
{
    return previousVersion >= kVersion;
}
