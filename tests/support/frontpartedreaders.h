#pragma once

#include "core/network/frontchatpartresults.h"
#include "core/network/frontcontactpartedresults.h"

// The reader that the request awaiting an answer in parts under this command
// registers with its watchdog; none for a command that comes whole.
inline WatchDog::ResultHandler frontPartedReader(FrontendConnection* connection, quint16 command)
{
    switch (command) {
    case FrontChatPartResults::ChatMembersInfoV2Result:
        return FrontChatPartResults::chatMembersInfoV2(connection);
    case FrontChatPartResults::GroupAvatarV2Result:
        return FrontChatPartResults::groupAvatarV2(connection);
    case FrontChatPartResults::ChatCommentsInfoResult:
        return FrontChatPartResults::chatCommentsInfo(connection);
    case FrontChatPartResults::GroupEncryptionCertsV4Result:
        return FrontChatPartResults::groupEncryptionCertsV4(connection);
    case 0x8B45:
        return FrontContactPartedResults::userVCard(connection);
    case 0x8B49:
        return FrontContactPartedResults::userAvatar(connection);
    case 0x8C03:
        return FrontContactPartedResults::contactList(connection);
    case 0x8C05:
        return FrontContactPartedResults::contactVCard(connection);
    case 0x8C06:
        return FrontContactPartedResults::contactAvatar(connection);
    default:
        return nullptr;
    }
}
