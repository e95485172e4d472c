#pragma once

#include "core/network/watchdog.h"

class FrontendConnection;

// Readers of the joined answers of the chat requests that come in parts; the
// request builders register them with their watchdogs. A joined answer that
// does not have its form is logged and reported to the request's receivers
// as dropped, so that no request is left without an end.
class FrontChatPartResults
{
public:
    static constexpr quint16 ChatMembersInfoV2Result = 0x8A20;
    static constexpr quint16 GroupAvatarV2Result = 0x8B0D;
    static constexpr quint16 ChatCommentsInfoResult = 0x8B2F;
    static constexpr quint16 GroupEncryptionCertsV4Result = 0x8B51;

    static WatchDog::ResultHandler chatMembersInfoV2(FrontendConnection* connection);
    static WatchDog::ResultHandler groupAvatarV2(FrontendConnection* connection);
    static WatchDog::ResultHandler chatCommentsInfo(FrontendConnection* connection);
    static WatchDog::ResultHandler groupEncryptionCertsV4(FrontendConnection* connection);
};
