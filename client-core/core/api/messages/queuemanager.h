#pragma once

#include "core/api/messages/records/filefordeviceexinternal2.h"
#include "core/api/messages/records/pendingupload.h"
#include "core/storages/cachedrequesttags.h"

#include <QList>
#include <QMultiHash>

#include <memory>
#include <optional>

class LocalCachedRequestsStorageInterface;

namespace CoreApi {

class LocalCachedCertificatesStorageInterface;

namespace ApiV2 {

// One queue of the message API: uploads and downloads in first-in order, one
// of each current at a time, kept in the cache of requests so that they
// survive a restart. Used only on the message API's thread; it decides
// nothing about sending or fetching.
class QueueManager
{
public:
    enum Kind : int {
        FileQueue = 0,
        MessageQueue = 1,
    };

    // What removeMessageDirectory removes besides the cache row.
    enum DirectoryMode : int {
        RowOnly = 0,
        WholeDirectory = 1,
        // Every plain file but the encrypted header "1".
        BlockFiles = 2,
    };

    QueueManager(std::shared_ptr<LocalCachedRequestsStorageInterface> requestsStorage,
                 std::shared_ptr<LocalCachedCertificatesStorageInterface> certificatesStorage, int kind);
    ~QueueManager();
    QueueManager(const QueueManager&) = delete;
    QueueManager& operator=(const QueueManager&) = delete;

    int kind() const { return kind_; }

    bool canFetchDownloads() const;
    bool canStartUpload() const;
    bool hasDownload(qint64 messageId, qint8 resizeNumber) const;
    bool hasUpload(qint64 senderMessageId) const;
    bool hasDownloads() const { return !downloads_.isEmpty(); }
    // Not paused, and a download waits behind the current one that ends in a
    // live message's announcement (not a history page's, a chat's last
    // message or an edit).
    bool liveDownloadWaits() const;
    // A download that ends in a live message's announcement.
    static bool isLiveDownload(const FileForDeviceExInternal2& download);
    bool hasUploads() const { return !uploads_.isEmpty(); }

    // Ignored when the message already has an upload of the same source file.
    void addUpload(const std::shared_ptr<PendingUpload>& upload);
    // False when the same download (id and rendition) is queued.
    bool addDownload(const std::shared_ptr<FileForDeviceExInternal2>& download);
    // Each replaces the entry's earlier row.
    void persistUpload(const std::shared_ptr<PendingUpload>& upload);
    void persistDownload(const std::shared_ptr<FileForDeviceExInternal2>& download);

    std::shared_ptr<PendingUpload> takeNextUpload();
    std::shared_ptr<PendingUpload> takeUploadById(qint64 senderMessageId);
    std::shared_ptr<FileForDeviceExInternal2> takeNextDownload();
    const std::shared_ptr<PendingUpload>& currentUpload() const { return currentUpload_; }
    const std::shared_ptr<FileForDeviceExInternal2>& currentDownload() const { return currentDownload_; }
    const QList<std::shared_ptr<PendingUpload>>& uploadOrder() const { return uploadOrder_; }
    const QList<std::shared_ptr<FileForDeviceExInternal2>>& downloadOrder() const { return downloadOrder_; }

    // The oldest upload of the message.
    std::shared_ptr<PendingUpload> findUpload(qint64 senderMessageId) const;
    // Newest first.
    QList<std::shared_ptr<PendingUpload>> uploadsOf(qint64 senderMessageId) const;
    // The oldest download of the message.
    std::shared_ptr<FileForDeviceExInternal2> findDownload(qint64 messageId) const;
    // The newest download of that rendition.
    std::shared_ptr<FileForDeviceExInternal2> findDownload(qint64 messageId, qint8 resizeNumber) const;
    // Whether a queued download came from that cache row.
    bool holdsDownloadRow(qint64 cacheId) const;

    // The current upload goes back to the end of its list and stays queued.
    void releaseCurrentUpload();
    // The same for an upload that is current or waits (a pause handed it back).
    void moveUploadToBack(const std::shared_ptr<PendingUpload>& upload);
    // The current upload goes back to the front of its list, as at a pause.
    void handBackCurrentUpload();
    void removeUpload(const std::shared_ptr<PendingUpload>& upload);
    void removeDownload(const std::shared_ptr<FileForDeviceExInternal2>& download);
    // Where removed directories wait for their deletion (DirectoryRemover);
    // without one they are deleted at once.
    void setTrashDirectories(const QString& uploads, const QString& downloads);
    // The trash of a transfer directory: inside it, so that a move into it stays on its file system.
    static QString trashOf(const QString& transferDirectory);
    const QString& uploadsTrash() const { return uploadsTrash_; }
    void removeUploadDirectory(const std::shared_ptr<PendingUpload>& upload);
    void removeMessageDirectory(const std::shared_ptr<FileForDeviceExInternal2>& download, int mode);
    // The waiting uploads of the chat; the current one and the downloads stay.
    void removeChatEntries(qint64 chatId);

    // Pausing hands the current entries back to the front of their lists.
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }

    // Re-queues the stored entries that belong to this queue; restored
    // priority uploads append their ids to priorityIds when it is given.
    // Of a message's texts the queue takes one: its post, or else the newest
    // edit (the later row; an older edit's row goes). An edit stored behind
    // the post is handed to editsBehindPosts, or its row goes without one.
    // False without an initialised requests storage.
    bool restoreFromCache(QList<qint64>* priorityIds,
                          QList<std::shared_ptr<PendingUpload>>* editsBehindPosts = nullptr);

    // Removes the stored downloads that none of the queues took back: left in
    // place they would be read, and left, at every start.
    static void removeUnrestoredDownloadRows(LocalCachedRequestsStorageInterface& storage,
                                             const QList<const QueueManager*>& queues);

private:
    bool belongsHere(const FileForDeviceExInternal2& download) const;
    bool belongsHere(const PendingUpload& upload) const;
    void restoreText(const std::shared_ptr<PendingUpload>& upload,
                     QList<std::shared_ptr<PendingUpload>>* editsBehindPosts);
    // Also after a rollback of the batch that removed it.
    void removeUploadRow(const std::shared_ptr<PendingUpload>& upload);
    // Stores the bytes under the tag in place of the entry's row (0: none)
    // and names the new row in the entry.
    template <typename Entry>
    void storeRow(const std::shared_ptr<Entry>& entry, CachedRequestTags tag, const QByteArray& bytes);

    std::shared_ptr<LocalCachedRequestsStorageInterface> requestsStorage_;
    std::shared_ptr<LocalCachedCertificatesStorageInterface> certificatesStorage_;
    const int kind_;
    QMultiHash<qint64, std::shared_ptr<PendingUpload>> uploads_;
    QList<std::shared_ptr<PendingUpload>> uploadOrder_;
    std::shared_ptr<PendingUpload> currentUpload_;
    QMultiHash<qint64, std::shared_ptr<FileForDeviceExInternal2>> downloads_;
    QList<std::shared_ptr<FileForDeviceExInternal2>> downloadOrder_;
    std::shared_ptr<FileForDeviceExInternal2> currentDownload_;
    bool paused_ = false;
    QString uploadsTrash_;
    QString downloadsTrash_;
};

}  // namespace ApiV2
}  // namespace CoreApi
