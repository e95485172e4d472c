/*
 * Serves the files of chat directories in the core's container. A request checks its directory
 * URL, posts a function to the core's thread and, for listings and thumbnails, answers through the
 * caller's delegate, with an empty result when the core or its files manager is gone. In the other
 * direction, the insert and change callbacks read the record on the core thread and post it by
 * value to the repository, which updates the cached entity before it emits a signal. Prepared
 * images are kept apart from the entity cache, under a mutex of their own.
 */
#include "repositories/filerepository.h"

#include "repositories/corerepository.h"
#include "repositories/mapper.h"

#include "core/components/postfunc.h"
#include "core/controllers/uifacing/filesgeneratedinterface.h"
#include "core/utils/dcheckmessage.h"

#include <QDir>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>

Q_LOGGING_CATEGORY(lcFileRepository, "app.fileRepository", QtWarningMsg)

using Files = CoreApi::FilesGeneratedInterface;

namespace {

constexpr char kChatsDirectoryPrefix[] = "/.chats/";
// The core's date-and-time order, the one every filtered listing uses.
constexpr auto kFilteredSortType = CoreApi::FileListSortType::DateTime;

// The decoded path of a chat's directory, or empty for any other URL (a path
// that leaves the chat directories by "..", another scheme).
QString chatDirectoryPath(const QUrl& directory)
{
    if (directory.scheme() != containerUrlScheme())
        return {};
    // Decoded before the checks, so that an encoded ".." is seen as one.
    const QString path = directory.path(QUrl::FullyDecoded);
    // "/.chats/42" passes. "/.chats/" alone is refused by its length: the array's size is 9 with
    // the terminating zero, less 1 is 8, the length of that path. "/.chats/../x" is refused
    // because cleanPath turns it into "/x", and a trailing slash fails the same comparison.
    if (!path.startsWith(QLatin1String(kChatsDirectoryPrefix)) || path.size() == int(sizeof(kChatsDirectoryPrefix)) - 1
        || QDir::cleanPath(path) != path)
        return {};
    return path;
}

// A file name from a received attachment, safe to join to its directory.
bool isPlainFileName(const QString& name)
{
    // Either slash would let the joined path lead into another directory; the backslash is a
    // separator on Windows.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

void checkFilesThread(const Files& files)
{
    DCHECK(files.thread() == QThread::currentThread()) << "Can't fetch data from non-core thread";
}

// The core's ids in the order asked: the core's own counts as descending.
QList<qint64> listedIds(Files& files, const QString& path, const QString& filter,
                        CoreApi::FileListSelectType selectType, CoreApi::FileListSortType sortType)
{
    const CoreApi::Int64ListResult result = files.getFilesIdsList(path, filter, selectType, sortType);
    // A failed listing becomes an empty list, so callers can't tell it from a directory without
    // matches.
    return result.status == 0 ? result.list : QList<qint64>();
}

QList<qint64> sortedIds(Files& files, const QString& path, CoreApi::FileListSelectType selectType,
                        CoreApi::FileListSortType sortType, Qt::SortOrder order)
{
    QList<qint64> ids = listedIds(files, path, QString(), selectType, sortType);
    // The core's 30, 20, 10 stays as it is for descending and becomes 10, 20, 30 for ascending.
    if (order == Qt::AscendingOrder)
        std::reverse(ids.begin(), ids.end());
    return ids;
}

}  // namespace

QString containerUrlScheme()
{
    return QStringLiteral("container");
}

// Chat 42 gives the path "/.chats/42", the form chatDirectoryPath accepts; the scheme and the
// prefix have to stay in step between the two functions.
QUrl containerChatDirectoryUrl(qint64 chatId)
{
    QUrl url;
    url.setScheme(containerUrlScheme());
    url.setPath(QLatin1String(kChatsDirectoryPrefix) + QString::number(chatId), QUrl::DecodedMode);
    return url;
}

FileRepository::FileRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> core, QObject* parent)
    : IFileRepository(parent)
    , core_(core)
    , relay_(std::make_shared<CoreSignalRelay>())
{
    setObjectName(QStringLiteral("FileRepository"));
    // Registered by name so that queued signal connections can carry the shared pointer.
    qRegisterMetaType<QSharedPointer<FileInfo>>("QSharedPointer<FileInfo>");
    if (const auto files = core ? core->filesManager() : nullptr) {
        // With the repository as receiver and Qt's automatic type, a removal emitted on the core
        // thread is queued to the repository's thread, where the cache may be touched.
        connect(files.get(), &Files::callbackFileWithIdRemoved, this, &FileRepository::onCallbackFileWithIdRemoved);
        // Direct, because the record has to be read on the core thread. Each lambda holds its own
        // reference to the relay, which therefore outlives the repository and can refuse a late
        // call.
        directConnections_ << connect(
            files.get(), &Files::callbackFileWithIdInserted, files.get(),
            [this, relay = relay_](qlonglong id) { relay->forward([&] { onCallbackFileWithIdInserted_nonGUI(id); }); },
            Qt::DirectConnection);
        directConnections_ << connect(
            files.get(), &Files::callbackFileWithIdChanged, files.get(),
            [this, relay = relay_](qlonglong id, bool dirtySort) {
                relay->forward([&] { onCallbackFileWithIdChanged_nonGUI(id, dirtySort); });
            },
            Qt::DirectConnection);
    }
    cache_.setMaxCost(1000);
}

FileRepository::~FileRepository()
{
    // Before anything else: this waits for a forwarded callback that is still using the
    // repository, and later ones are turned away.
    relay_->detach();
    for (const QMetaObject::Connection& connection : std::as_const(directConnections_))
        disconnect(connection);
    std::lock_guard<std::mutex> lock(preparedMutex_);
    // Images prepared for sends that never happened show up here.
    qCDebug(lcFileRepository).noquote() << objectName() << "prepared images left:" << prepared_.size();
}

QSharedPointer<FileInfo> FileRepository::getFileInfoById(qint64 id)
{
    if (id == 0) {
        qCCritical(lcFileRepository) << Q_FUNC_INFO << "Invalid request";
        return {};
    }
    // An id not in the cache gets a new, unloaded entity; nothing is requested from the core here.
    return cache_.get(id);
}

void FileRepository::clearCache()
{
    cache_.clear();
}

QString FileRepository::storePreparedImage(const PreparedImage& image)
{
    std::lock_guard<std::mutex> lock(preparedMutex_);
    prepared_.insert(image.fileName, image);
    return image.fileName;
}

void FileRepository::removePreparedImage(const QString& fileName)
{
    std::lock_guard<std::mutex> lock(preparedMutex_);
    prepared_.remove(fileName);
}

PreparedImage FileRepository::preparedImage(const QString& fileName)
{
    std::lock_guard<std::mutex> lock(preparedMutex_);
    // An unknown name yields a default-constructed PreparedImage.
    return prepared_.value(fileName);
}

// Runs work on the core's thread, or fallback when the files manager can't be reached. With the
// core already gone, fallback runs at once on the calling thread, before this returns; otherwise
// it may run later, from the posted function.
template <typename Work, typename Fallback>
void FileRepository::postToFiles(Work work, Fallback fallback)
{
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = core_.lock();
    if (!core) {
        fallback();
        return;
    }
    // The posted function holds the core weakly, so a waiting request doesn't keep it alive, and
    // looks up the files manager only when it runs.
    const std::weak_ptr<CoreApi::ApiGeneratedInterface> weak = core_;
    postFuncWithDrop(
        core.get(),
        [weak, work, fallback] {
            const std::shared_ptr<CoreApi::ApiGeneratedInterface> again = weak.lock();
            const std::shared_ptr<Files> files = again ? again->filesManager() : nullptr;
            if (!files) {
                fallback();
                return;
            }
            work(*files);
        },
        fallback);
}

void FileRepository::requestFileThumbnail(qint64 fileId, FileThumbnailDelegate delegate)
{
    postToFiles([fileId, delegate](Files& files) { delegate(fileId, files.getThumbnailById(fileId)); },
                [fileId, delegate] { delegate(fileId, QByteArray()); });
}

// For a URL that is not a chat directory nothing is posted: fallback runs at once on the calling
// thread.
template <typename Work, typename Fallback>
void FileRepository::postToChatDirectory(const QUrl& directory, Work work, Fallback fallback)
{
    const QString path = chatDirectoryPath(directory);
    if (path.isEmpty()) {
        fallback();
        return;
    }
    postToFiles([path, work](Files& files) { work(files, path); }, fallback);
}

void FileRepository::requestFileInfoList(QUrl directory, CoreApi::FileListSelectType selectType,
                                         CoreApi::FileListSortType sortType, Qt::SortOrder order,
                                         FileInfoListDelegate delegate)
{
    postToChatDirectory(
        directory,
        [=](Files& files, const QString& path) {
            // A chat's directory is made with its first file; the listing
            // follows only a directory that exists, so an empty chat's list
            // would never show the files sent while it is open.
            checkFilesThread(files);
            if (!files.pathExist(path))
                files.createDirectory(path);
            const QList<qint64> ids = sortedIds(files, path, selectType, sortType, order);
            QList<CoreApi::FileInfo> records;
            records.reserve(ids.size());
            for (const qint64 id : ids) {
                checkFilesThread(files);
                records.append(files.getFileInfoById(id));
            }
            // The request's own parameters go back with the records, so the receiver can match the
            // answer to what it asked. The records are in the order of the ids, and the entity
            // cache is left alone because this is the core thread.
            delegate(directory, selectType, sortType, order, records);
        },
        [=] { delegate(directory, selectType, sortType, order, {}); });
}

void FileRepository::requestSortedFileIds(QUrl directory, CoreApi::FileListSelectType selectType,
                                          CoreApi::FileListSortType sortType, Qt::SortOrder order,
                                          SortedFileIdsDelegate delegate)
{
    postToChatDirectory(
        directory,
        [=](Files& files, const QString& path) {
            delegate(directory, selectType, sortType, order, sortedIds(files, path, selectType, sortType, order));
        },
        [=] { delegate(directory, selectType, sortType, order, {}); });
}

void FileRepository::requestFilteredFileIds(QUrl directory, CoreApi::FileListSelectType selectType, QString filter,
                                            FilteredFileIdsDelegate delegate)
{
    postToChatDirectory(
        directory,
        [=](Files& files, const QString& path) {
            // Uses listedIds directly, so the ids keep the core's descending order.
            delegate(directory, selectType, filter, listedIds(files, path, filter, selectType, kFilteredSortType));
        },
        [=] { delegate(directory, selectType, filter, {}); });
}

// Each path is built from the given directory and the file's name, "/.chats/42" and "a.png" giving
// "/.chats/42/a.png", so the ids must be those of files in that directory. No result is reported
// to the caller.
void FileRepository::removeFiles(QUrl directory, QList<qint64> fileIds)
{
    postToChatDirectory(
        directory,
        [fileIds](Files& files, const QString& path) {
            for (const qint64 id : fileIds) {
                const QString name = files.getFileInfoById(id).name;
                if (name.isEmpty())
                    continue;
                // The name came with a received attachment.
                if (!isPlainFileName(name)) {
                    qCWarning(lcFileRepository) << "removeFiles" << "skipped a file name that is not plain, id" << id;
                    continue;
                }
                files.removeFile(path + QLatin1Char('/') + name);
            }
        },
        [] {});
}

void FileRepository::onCallbackFileWithIdRemoved(qint64 fileId)
{
    DCHECK(fileId != 0) << "Invalid fileInfoId";
    // A file that was not cached still gets an entity here, so listeners learn at least its id.
    emit fileRemoved(getFileInfoById(fileId));
}

void FileRepository::onCallbackFileWithIdInserted_nonGUI(qint64 fileId)
{
    relayRecord(fileId, true, false);
}

void FileRepository::onCallbackFileWithIdChanged_nonGUI(qint64 fileId, bool dirtySort)
{
    relayRecord(fileId, false, dirtySort);
}

// Called through the relay with its mutex held: the destructor waits for it, and it must not set
// off another forwarded callback on the same thread, as that mutex is not recursive.
void FileRepository::relayRecord(qint64 fileId, bool inserted, bool dirtySort)
{
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = core_.lock();
    if (!core)
        return;
    DCHECK(core->thread() == QThread::currentThread()) << "Can't fetch data from non-core thread";
    const std::shared_ptr<Files> files = core->filesManager();
    if (!files)
        return;
    checkFilesThread(*files);
    const CoreApi::FileInfo record = files->getFileInfoById(fileId);
    // Only the copied record crosses threads; the entity is looked up and changed in applyRecord.
    postFunc(
        this, [this, record, inserted, dirtySort] { applyRecord(record, inserted, dirtySort); }, objectName().toUtf8());
}

void FileRepository::applyRecord(const CoreApi::FileInfo& record, bool inserted, bool dirtySort)
{
    DCHECK(record.id != 0) << "Invalid fileInfoId";
    const QSharedPointer<FileInfo> entity = getFileInfoById(record.id);
    // Mapped before the signals below, so that their listeners read the new values.
    if (entity)
        mapFileInfo(entity, record);
    // An insertion is announced by fileAdded alone, without a data change or sort signal.
    if (inserted) {
        emit fileAdded(entity);
        return;
    }
    emit fileInfoDataChanged(entity);
    // Comes after the data change, when the entity already holds the values to sort by.
    if (dirtySort)
        emit sortInvalidated();
}
