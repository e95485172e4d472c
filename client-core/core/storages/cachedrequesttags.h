#pragma once

#include <QMetaType>

// What a cached request is; the values are stored in the container and must
// never change.
enum CachedRequestTags : int {
    CachedPendingUpload = 0,
    CachedDownload = 2,
    CachedAcceptGroupChatInvite = 3,
    CachedGroupChatInfoRequest = 4,
    CachedSetGroupChatMute = 5,
    CachedAddToContactList = 9,
    CachedRemoveFromContactList = 10,
    CachedSaveContactVCard = 11,
    CachedDeletedMessages = 12,
    CachedDeleteChat = 13,
    CachedDeleteChatForAll = 14,
    CachedScreenshotTaken = 16,
    CachedErrorReport = 17,
    CachedChatReadPointer = 18,
    CachedLastReadServiceMessage = 20,
};

Q_DECLARE_METATYPE(CachedRequestTags)
