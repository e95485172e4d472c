/*
 * Translates the core's numeric codes for resolved links and opened chats into desktop types.
 */
#include "services/ichatservice.h"

ResolvedUrlInfo::ResolvedUrlInfo(const CoreApi::IVUrlInfo& info)
{
    switch (info.type) {
    case 0:
        kind = ViewOnly;
        url = info.ivUrl;
        break;
    case 1:
        kind = ViewOfPage;
        url = info.ivUrl;
        originalUrl = info.url;
        break;
    // An unknown type keeps the defaults: Nothing and two empty addresses.
    default:
        break;
    }
}

// The numbers differ: core code 0 becomes Opened, which is 1. NoChatManager is never returned
// here.
OpenChatResult openChatResultFromCore(int coreResult)
{
    switch (coreResult) {
    case 0:
        return OpenChatResult::Opened;
    case 1:
        return OpenChatResult::CoreResult1;
    case 2:
        return OpenChatResult::ServerRefused;
    case 3:
        return OpenChatResult::StorageFailed;
    default:
        return OpenChatResult::UnknownResult;
    }
}
