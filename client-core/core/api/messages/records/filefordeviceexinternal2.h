#pragma once

#include "core/api/messages/records/cachedpublicheaderinfo.h"
#include "core/api/messages/records/filefordeviceex2.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

#include <memory>

namespace CoreApi {
namespace ApiV2 {

// Why a download was queued (its originKind; stored with it): what its
// decrypted message becomes.
enum DownloadOrigin : qint32 {
    // The content the user asked for.
    DownloadAskedFor = 0,
    // A message the front end announced.
    DownloadOfNotification = 1,
    // A message of a chat-history page.
    DownloadOfHistoryPage = 2,
    // The last message of a chat that changed.
    DownloadOfChangedChatsLastMessage = 3,
    DownloadOfEditedMessage = 4,
};

// A queued download, shared through std::shared_ptr by its queue and the
// decryptor task; one thread uses it at a time.
struct FileForDeviceExInternal2 : FileForDeviceEx2
{
    // Row id in the cache of requests.
    qint64 cacheId = 0;
    QHash<qint32, QByteArray> workState1;
    QHash<qint32, QByteArray> workState2;
    // When blocksCount equals it, the block directory goes after decrypting.
    qint16 originalBlocksCount = 0;
    QByteArray downloadBytes;
    // Set by a stop: no progress signals, and the transfer ends with the
    // answer it waits for.
    qint32 stopped = 0;
    qint32 failedFetches = 0;
    qint32 downloadValue2 = 0;
    qint32 headerRequested = 1;
    QString directory;
    // Belongs to the file queue rather than the message queue.
    bool isFileTransfer = false;
    // Copy of isFileTransfer taken when handed to the decryptor.
    bool isFileTransferCopy = false;
    QString contentUrl;
    QDateTime receivedAt;
    // The message's files as (URL, size).
    QList<QPair<QByteArray, qint64>> files;
    QString extraText1;
    QString extraText2;
    // Which rendition is fetched; -1 the message itself.
    qint8 resizeNumber = -1;
    qint32 originKind = DownloadAskedFor;
    qint64 getChatMessagesAptiCallOpaueData = 0;
    // The chat key cache's entry for headerHash as the download was taken
    // from its queue (not stored): the decryptor reads the header with it
    // instead of asking the cache, on the cache's thread, a second time.
    CachedPublicHeaderInfo takenHeaderInfo;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::ApiV2::FileForDeviceExInternal2>)
