/*
 * Keeps the waiting and running transfers of one queue, either file transfers or messages, and
 * mirrors them in a request storage so that they survive a restart. Each added entry sits in a
 * multi-hash keyed by message id, and also in an order list while it waits. Taking an entry moves
 * it from the order list to the single current slot but leaves it in the hash, so look-ups still
 * find it. Removal from memory, from storage and from disk are separate calls that the owner
 * combines. After a start, restoreFromCache refills the queue, and removeUnrestoredDownloadRows
 * then clears the download rows that no queue took.
 */
#include "core/api/messages/queuemanager.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/storages/cachedrequestdecoding.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/storages/localcachedrequestsstorageinterface.h"
#include "core/utils/coreconstants.h"
#include "core/utils/dcheckmessage.h"
#include "core/utils/directoryremover.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcQueueManager, CoreApi::LogCategory::kMesgsAp)

namespace CoreApi {
namespace ApiV2 {

namespace {

// Shared pointers compare by address, so this removes that very object and not another entry with
// the same content.
template <typename Entry>
void queueManagerRemoveAll(QList<std::shared_ptr<Entry>>& list, const std::shared_ptr<Entry>& entry)
{
    list.removeAll(entry);
}

}  // namespace

// Both storages may be null. Without a request storage the queue works in memory only, and without
// a certificate storage restored uploads get empty certificate information.
QueueManager::QueueManager(std::shared_ptr<LocalCachedRequestsStorageInterface> requestsStorage,
                           std::shared_ptr<LocalCachedCertificatesStorageInterface> certificatesStorage, int kind)
    : requestsStorage_(std::move(requestsStorage))
    , certificatesStorage_(std::move(certificatesStorage))
    , kind_(kind)
{
}

QueueManager::~QueueManager() = default;

bool QueueManager::canFetchDownloads() const
{
    return !paused_ && !currentDownload_ && !downloadOrder_.isEmpty();
}

// Looks only at waiting downloads. One that already occupies the current slot is not in the order
// list and does not count.
bool QueueManager::liveDownloadWaits() const
{
    if (paused_)
        return false;
    return std::any_of(downloadOrder_.cbegin(), downloadOrder_.cend(),
                       [](const std::shared_ptr<FileForDeviceExInternal2>& download) {
                           return isLiveDownload(*download);
                       });
}

bool QueueManager::isLiveDownload(const FileForDeviceExInternal2& download)
{
    // Defined by exclusion: an origin kind added later counts as live until it is listed here.
    return download.originKind != DownloadOfHistoryPage && download.originKind != DownloadOfChangedChatsLastMessage
        && download.originKind != DownloadOfEditedMessage;
}

// Does not look at whether anything waits; takeNextUpload answers null for an empty list.
bool QueueManager::canStartUpload() const { return !paused_ && !currentUpload_; }

// Searches the hash and not the order list, so the download in progress counts as well.
// addDownload relies on this to refuse a second copy of a running transfer.
bool QueueManager::hasDownload(qint64 messageId, qint8 resizeNumber) const
{
    for (auto it = downloads_.constFind(messageId); it != downloads_.cend() && it.key() == messageId; ++it) {
        if (it.value()->resizeNumber == resizeNumber)
            return true;
    }
    return false;
}

bool QueueManager::hasUpload(qint64 senderMessageId) const { return uploads_.contains(senderMessageId); }

void QueueManager::addUpload(const std::shared_ptr<PendingUpload>& upload)
{
    if (!upload)
        return;
    const qint64 id = upload->meta.senderMessageId;
    // One message may carry several files, so only the pair of id and source path marks a
    // duplicate. Message 7 with a.jpg and b.jpg gives two entries, and a second a.jpg for message
    // 7 is ignored.
    for (auto it = uploads_.constFind(id); it != uploads_.cend() && it.key() == id; ++it) {
        if (it.value()->sourcePath == upload->sourcePath)
            return;
    }
    uploads_.insert(id, upload);
    uploadOrder_.append(upload);
}

bool QueueManager::addDownload(const std::shared_ptr<FileForDeviceExInternal2>& download)
{
    if (!download || hasDownload(download->messageId, download->resizeNumber))
        return false;
    downloads_.insert(download->messageId, download);
    downloadOrder_.append(download);
    return true;
}

void QueueManager::persistUpload(const std::shared_ptr<PendingUpload>& upload)
{
    if (!upload)
        return;
    if (!requestsStorage_) {
        // With no storage there is no row id, so the current time stands in as a non-zero cacheId.
        upload->cacheId = QDateTime::currentMSecsSinceEpoch();
        return;
    }
    storeRow(upload, CachedPendingUpload, writePendingUpload(*upload));
}

void QueueManager::persistDownload(const std::shared_ptr<FileForDeviceExInternal2>& download)
{
    if (!download)
        return;
    if (!requestsStorage_) {
        download->cacheId = QDateTime::currentMSecsSinceEpoch();
        return;
    }
    // The earlier row would come back at a restart, with the failures it
    // counted then.
    storeRow(download, CachedDownload, writeDownloadEntry(*download));
}

// Replaces the entry's row and keeps cacheId in step with it. Say row 5 is replaced by 9 and then
// by 12 in one batch that is rolled back. The undos give min(12, 9) = 9 and then min(9, 5) = 5, or
// in the other order 5 and then min(5, 9) = 5. Either way the entry names row 5 again.
template <typename Entry>
void QueueManager::storeRow(const std::shared_ptr<Entry>& entry, CachedRequestTags tag, const QByteArray& bytes)
{
    const qint64 previousRow = entry->cacheId;
    // The new row and the old one's removal are one commit: a kill between
    // them can leave neither two copies nor none.
    requestsStorage_->beginBatch();
    entry->cacheId = requestsStorage_->addNewRequest(tag, bytes);
    // Zero means the entry had no row before. A rollback then gives min(new id, 0) = 0, which is
    // right, since no row is left.
    if (previousRow != 0)
        requestsStorage_->removeRequestById(previousRow);
    // Rolled back, the earlier row is back and the new id is free again: the
    // entry names the earlier row, or its next row would take that id and be
    // removed in its place, and the earlier row would come back at a restart.
    // Row ids only grow, so of the rows an entry had in the batch the
    // smallest is the one from before it, whatever order the undos run in.
    requestsStorage_->ifNotStored([entry, previousRow] { entry->cacheId = std::min(entry->cacheId, previousRow); });
    requestsStorage_->endBatch();
}

// Only one upload runs at a time, so an occupied slot yields null. The pause flag is not tested
// here; canStartUpload covers it.
std::shared_ptr<PendingUpload> QueueManager::takeNextUpload()
{
    if (currentUpload_ || uploadOrder_.isEmpty())
        return nullptr;
    currentUpload_ = uploadOrder_.takeFirst();
    return currentUpload_;
}

std::shared_ptr<PendingUpload> QueueManager::takeUploadById(qint64 senderMessageId)
{
    if (currentUpload_)
        return nullptr;
    // The slot is empty at this point, so the entry found is a waiting one. For a message with
    // several files it is the one added first.
    std::shared_ptr<PendingUpload> upload = findUpload(senderMessageId);
    if (!upload)
        return nullptr;
    queueManagerRemoveAll(uploadOrder_, upload);
    currentUpload_ = upload;
    return currentUpload_;
}

std::shared_ptr<FileForDeviceExInternal2> QueueManager::takeNextDownload()
{
    if (currentDownload_ || downloadOrder_.isEmpty())
        return nullptr;
    currentDownload_ = downloadOrder_.takeFirst();
    return currentDownload_;
}

std::shared_ptr<PendingUpload> QueueManager::findUpload(qint64 senderMessageId) const
{
    const QList<std::shared_ptr<PendingUpload>> all = uploads_.values(senderMessageId);
    // The hash lists values of one key from newest to oldest, so the last one is the entry added
    // first.
    return all.isEmpty() ? nullptr : all.last();
}

QList<std::shared_ptr<PendingUpload>> QueueManager::uploadsOf(qint64 senderMessageId) const
{
    return uploads_.values(senderMessageId);
}

// Any rendition will do here: the one added first is returned. Callers that need a particular one
// pass its resizeNumber to the other overload.
std::shared_ptr<FileForDeviceExInternal2> QueueManager::findDownload(qint64 messageId) const
{
    const QList<std::shared_ptr<FileForDeviceExInternal2>> all = downloads_.values(messageId);
    return all.isEmpty() ? nullptr : all.last();
}

std::shared_ptr<FileForDeviceExInternal2> QueueManager::findDownload(qint64 messageId, qint8 resizeNumber) const
{
    for (auto it = downloads_.constFind(messageId); it != downloads_.cend() && it.key() == messageId; ++it) {
        if (it.value()->resizeNumber == resizeNumber)
            return it.value();
    }
    return nullptr;
}

bool QueueManager::holdsDownloadRow(qint64 cacheId) const
{
    for (const std::shared_ptr<FileForDeviceExInternal2>& download : downloads_) {
        if (download->cacheId == cacheId)
            return true;
    }
    return false;
}

// Gives up the turn: with A current and B, C waiting, the order becomes B, C, A.
// handBackCurrentUpload would make it A, B, C.
void QueueManager::releaseCurrentUpload()
{
    if (!currentUpload_)
        return;
    uploadOrder_.append(currentUpload_);
    currentUpload_.reset();
}

void QueueManager::moveUploadToBack(const std::shared_ptr<PendingUpload>& upload)
{
    // The current upload is not in the order list, so removeAll below would find nothing and the
    // entry would keep the slot.
    if (upload && upload == currentUpload_) {
        releaseCurrentUpload();
        return;
    }
    // Appending only after something was removed keeps an upload that is not waiting here from
    // slipping into the order list without a place in the hash.
    if (uploadOrder_.removeAll(upload) > 0)
        uploadOrder_.append(upload);
}

void QueueManager::handBackCurrentUpload()
{
    if (!currentUpload_)
        return;
    uploadOrder_.prepend(currentUpload_);
    currentUpload_.reset();
}

// Clears memory only. The stored row and the block directory are handled by removeUploadDirectory,
// and other entries of the same message stay in the hash until they are removed themselves.
void QueueManager::removeUpload(const std::shared_ptr<PendingUpload>& upload)
{
    if (!upload)
        return;
    const qint64 id = upload->meta.senderMessageId;
    uploads_.remove(id, upload);
    queueManagerRemoveAll(uploadOrder_, upload);
    // Any upload of the same message ends the current one: its files go together.
    if (currentUpload_ && currentUpload_->meta.senderMessageId == id) {
        // Other holders may keep the entry alive after it leaves the slot, so its file is let go
        // explicitly and does not wait for the last pointer.
        currentUpload_->uploadFile.reset();
        currentUpload_.reset();
    }
}

void QueueManager::removeDownload(const std::shared_ptr<FileForDeviceExInternal2>& download)
{
    if (!download)
        return;
    downloads_.remove(download->messageId, download);
    queueManagerRemoveAll(downloadOrder_, download);
    // Matched by message and rendition, not by address, so another object for the same transfer
    // also frees the slot. Unlike uploads, renditions are independent: removing rendition 1 of
    // message 12 leaves a running rendition 2 in place.
    if (currentDownload_ && currentDownload_->messageId == download->messageId
        && currentDownload_->resizeNumber == download->resizeNumber)
        currentDownload_.reset();
}

// Needed before the first directory removal, since both paths are passed to DirectoryRemover as
// they stand at that time.
void QueueManager::setTrashDirectories(const QString& uploads, const QString& downloads)
{
    uploadsTrash_ = uploads;
    downloadsTrash_ = downloads;
}

QString QueueManager::trashOf(const QString& transferDirectory)
{
    // The trash lies inside the transfer directory, for example /data/up/.removed for /data/up, so
    // code that lists the transfer directory has to expect it there.
    return transferDirectory + QStringLiteral("/.removed");
}

void QueueManager::removeUploadDirectory(const std::shared_ptr<PendingUpload>& upload)
{
    if (!upload)
        return;
    removeUploadRow(upload);
    if (!upload->blocksDirectory.isEmpty())
        DirectoryRemover::removeLater(upload->blocksDirectory, uploadsTrash_);
}

// The mode decides only what happens on disk. The stored row goes in any case, and a mode other
// than the two handled below leaves the files alone. The entry also stays in the queue until
// removeDownload is called.
void QueueManager::removeMessageDirectory(const std::shared_ptr<FileForDeviceExInternal2>& download, int mode)
{
    if (!download)
        return;
    if (requestsStorage_ && download->cacheId != 0)
        requestsStorage_->removeRequestById(download->cacheId);
    if (download->directory.isEmpty())
        return;
    QDir directory(download->directory);
    if (mode == WholeDirectory) {
        DirectoryRemover::removeLater(download->directory, downloadsTrash_);
    } else if (mode == BlockFiles) {
        // Hidden and system files are listed too, as the default filter would pass over them and
        // leave them behind. Subdirectories are not touched.
        QStringList names = directory.entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        // The file named 1 is the one that survives this mode.
        names.removeAll(QStringLiteral("1"));
        for (const QString& name : qAsConst(names)) {
            DCHECK(directory.remove(name)) << QStringLiteral("Unable to remove dir path: %1, file: %2")
                                                  .arg(directory.absolutePath(), name);
        }
    }
}

// Takes out waiting uploads only; the running upload and all downloads of the chat stay.
void QueueManager::removeChatEntries(qint64 chatId)
{
    // The loop removes from uploadOrder_, so it walks a copy. The lists share their data until the
    // first removal detaches them.
    const QList<std::shared_ptr<PendingUpload>> waiting = uploadOrder_;
    for (const std::shared_ptr<PendingUpload>& upload : waiting) {
        if (upload->meta.chatId != chatId)
            continue;
        removeUploadRow(upload);
        // Only this entry: the current part of the same message stays
        // findable, or its answer or its stop could never end it and the
        // queue would hold it for good.
        uploads_.remove(upload->meta.senderMessageId, upload);
        queueManagerRemoveAll(uploadOrder_, upload);
    }
}

// Pausing puts the running transfers back at the front, so they are the first to be taken after a
// resume. Pausing twice does no harm, as the slots are already empty. Resuming only clears the
// flag and starts nothing by itself.
void QueueManager::setPaused(bool paused)
{
    paused_ = paused;
    if (!paused)
        return;
    handBackCurrentUpload();
    if (currentDownload_) {
        downloadOrder_.prepend(currentDownload_);
        currentDownload_.reset();
    }
}

bool QueueManager::belongsHere(const FileForDeviceExInternal2& download) const
{
    // Comparing two booleans covers both kinds of queue: a transfer that is not a file gives false
    // == false in a message queue, so it belongs there, and false == true in a file queue, so it
    // does not.
    return download.isFileTransfer == (kind_ == FileQueue);
}

bool QueueManager::belongsHere(const PendingUpload& upload) const
{
    return isFileMessageType(upload.meta.mimeType) == (kind_ == FileQueue);
}

void QueueManager::removeUploadRow(const std::shared_ptr<PendingUpload>& upload)
{
    // Row 0 is none: a live text's upload that was never stored costs no
    // statement.
    if (!requestsStorage_ || upload->cacheId == 0)
        return;
    requestsStorage_->removeRequestById(upload->cacheId);
    // Rolled back, the row is back while the entry is gone from the queue
    // (failed, posted, stopped or taken out with its chat), and the next
    // start would send the message again. By then storeRow's undo has given
    // the entry back the row the rollback restored.
    requestsStorage_->ifNotStored(
        [storage = std::weak_ptr<LocalCachedRequestsStorageInterface>(requestsStorage_), upload] {
            // The id is read when the undo runs, not when it is registered. If storeRow had moved
            // the entry from row 5 to 9 in the same batch, cacheId is 5 again by now, and 5 is the
            // row to delete. The weak pointer keeps this callback from prolonging the storage's
            // life.
            if (const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = storage.lock();
                requests && upload->cacheId != 0)
                requests->removeRequestById(upload->cacheId);
        });
}

// Leaves at most one edit per message and never lets it overtake its post. With rows 3 (post), 5
// (edit) and 8 (edit) for one message, 3 is queued, 5 goes to editsBehindPosts, and 8 then
// replaces 5, whose row is deleted. The rows have to arrive oldest first for this to hold.
void QueueManager::restoreText(const std::shared_ptr<PendingUpload>& upload,
                               QList<std::shared_ptr<PendingUpload>>* editsBehindPosts)
{
    const qint64 id = upload->meta.senderMessageId;
    const std::shared_ptr<PendingUpload> queued = findUpload(id);
    if (!queued) {
        addUpload(upload);
        return;
    }
    // A non-zero editMessageIdCopy marks an edit; zero marks a post.
    const bool isEdit = upload->editMessageIdCopy != 0;
    const bool queuedIsEdit = queued->editMessageIdCopy != 0;
    if (!isEdit && !queuedIsEdit) {
        addUpload(upload);
        return;
    }
    if (isEdit && queuedIsEdit) {
        // The later row is the later text; the older one need not go out.
        qCInfo(lcQueueManager) << "restoreFromCache" << "an older edit gives way, message id:" << id;
        // The older entry has to leave before the new one is added, or addUpload could refuse the
        // new one as a duplicate with the same id and source path.
        removeUploadRow(queued);
        removeUpload(queued);
        addUpload(upload);
        return;
    }
    // The post goes first; its edit follows its answer.
    std::shared_ptr<PendingUpload> edit = upload;
    if (queuedIsEdit) {
        removeUpload(queued);
        addUpload(upload);
        edit = queued;
    }
    // Without a list there is nowhere to park the edit, so it is dropped along with its row and
    // only the post goes out.
    if (!editsBehindPosts) {
        removeUploadRow(edit);
        return;
    }
    // Erasing invalidates the iterator, hence the break. One match is enough, because each append
    // below is preceded by this search.
    for (auto it = editsBehindPosts->begin(); it != editsBehindPosts->end(); ++it) {
        if ((*it)->meta.senderMessageId == id) {
            removeUploadRow(*it);
            editsBehindPosts->erase(it);
            break;
        }
    }
    editsBehindPosts->append(edit);
}

// False means the storage is missing or not initialized and nothing was read. An empty storage
// still gives true.
bool QueueManager::restoreFromCache(QList<qint64>* priorityIds,
                                    QList<std::shared_ptr<PendingUpload>>* editsBehindPosts)
{
    if (!requestsStorage_ || !requestsStorage_->isInitialized())
        return false;

    // Undecodable rows are dropped by the reader; the rest keep their rows.
    using DownloadPtr = std::shared_ptr<FileForDeviceExInternal2>;
    const auto downloads = readCachedRequests<DownloadPtr>(
        *requestsStorage_, CachedDownload, [](const QByteArray& bytes) -> std::optional<DownloadPtr> {
            // The decoder sees only the bytes, so it passes 0 for the row id; the real id is set
            // in the loop that follows.
            DownloadPtr download = readDownloadEntry(0, bytes);
            return download ? std::optional<DownloadPtr>(std::move(download)) : std::nullopt;
        });
    for (const auto& row : downloads) {
        // Without the id, holdsDownloadRow could not recognize this row, and the later clean-up
        // would delete it.
        row.second->cacheId = row.first;
        // A received message comes again with the history; an edit does not.
        const bool restorable = !row.second->contentUrl.isEmpty() || row.second->originKind == DownloadOfEditedMessage;
        // A row that is skipped or refused as a duplicate stays in storage for now;
        // removeUnrestoredDownloadRows deals with it.
        if (restorable && belongsHere(*row.second))
            addDownload(row.second);
    }

    using UploadPtr = std::shared_ptr<PendingUpload>;
    const auto uploads = readCachedRequests<UploadPtr>(
        *requestsStorage_, CachedPendingUpload, [](const QByteArray& bytes) -> std::optional<UploadPtr> {
            UploadPtr upload = readPendingUpload(0, bytes);
            return upload ? std::optional<UploadPtr>(std::move(upload)) : std::nullopt;
        });
    for (const auto& row : uploads) {
        const UploadPtr& upload = row.second;
        upload->cacheId = row.first;
        // Certificates are looked up afresh by chat and replace whatever the decoded entry held.
        if (certificatesStorage_)
            upload->certificatesInfo = certificatesStorage_->getCachedCertificatesInfoByChatId(upload->meta.chatId);
        else
            upload->certificatesInfo = CertificatesInfo();
        if (belongsHere(*upload)) {
            // Only the message queue has to put posts and edits in order. In the file queue
            // several entries with one message id are separate files.
            if (kind_ == MessageQueue)
                restoreText(upload, editsBehindPosts);
            else
                addUpload(upload);
        }
        // This stands outside the queue check, so the list can hold ids of uploads that belong to
        // the other kind of queue, and an id can appear twice. takeUploadById answers null for an
        // id not held here.
        if (priorityIds && upload->priority)
            priorityIds->append(upload->meta.senderMessageId);
    }
    return true;
}

// Call this after the queues have restored, and pass every one of them: rows held by a queue left
// out of the list look unclaimed and are deleted.
void QueueManager::removeUnrestoredDownloadRows(LocalCachedRequestsStorageInterface& storage,
                                                const QList<const QueueManager*>& queues)
{
    const QList<CachedRequest> rows = storage.getRequestsByTag(CachedDownload);
    for (const CachedRequest& row : rows) {
        bool held = false;
        // Null queues are skipped, and one holder is enough to keep the row.
        for (const QueueManager* queue : queues)
            held = held || (queue && queue->holdsDownloadRow(row.id));
        if (held)
            continue;
        qCInfo(lcQueueManager) << "removeUnrestoredDownloadRows" << "download not restorable, id:" << row.id;
        storage.removeRequestById(row.id);
    }
}

}  // namespace ApiV2
}  // namespace CoreApi
