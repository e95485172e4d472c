#pragma once

#include "core/network/watchdog.h"

class FrontendConnection;

// The readers of the contact results that come in parts, handed to the
// request's watchdog by its builder and called with the joined payload. A
// payload cut short gives empty values and a result of 0 from the missing
// bytes; a contact list cut short gives no records.
class FrontContactPartedResults
{
public:
    static WatchDog::ResultHandler userVCard(FrontendConnection* connection);
    static WatchDog::ResultHandler userAvatar(FrontendConnection* connection);
    static WatchDog::ResultHandler contactList(FrontendConnection* connection);
    static WatchDog::ResultHandler contactVCard(FrontendConnection* connection);
    static WatchDog::ResultHandler contactAvatar(FrontendConnection* connection);
};
