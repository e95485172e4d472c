#pragma once

#include "repositories/entitycache.h"
#include "repositories/ifilerepository.h"

#include "core/core/apigeneratedinterface.h"

#include <QHash>

#include <memory>
#include <mutex>

class CoreSignalRelay;

QString containerUrlScheme();
// "container:/.chats/<id>".
QUrl containerChatDirectoryUrl(qint64 chatId);

// The container's files on the GUI thread. Holds the core weakly; every core
// read runs on the core's thread in a posted function. Only directories of
// chats are listed or touched: any other directory is answered empty at once.
class FileRepository : public IFileRepository
{
    Q_OBJECT

public:
    FileRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> core, QObject* parent = nullptr);
    ~FileRepository() override;

    QSharedPointer<FileInfo> getFileInfoById(qint64 id) override;
    void clearCache() override;
    QString storePreparedImage(const PreparedImage& image) override;
    void removePreparedImage(const QString& fileName) override;
    PreparedImage preparedImage(const QString& fileName) override;
    void requestFileThumbnail(qint64 fileId, FileThumbnailDelegate delegate) override;
    void requestFileInfoList(QUrl directory, CoreApi::FileListSelectType selectType,
                             CoreApi::FileListSortType sortType, Qt::SortOrder order,
                             FileInfoListDelegate delegate) override;
    void requestSortedFileIds(QUrl directory, CoreApi::FileListSelectType selectType,
                              CoreApi::FileListSortType sortType, Qt::SortOrder order,
                              SortedFileIdsDelegate delegate) override;
    void requestFilteredFileIds(QUrl directory, CoreApi::FileListSelectType selectType, QString filter,
                                FilteredFileIdsDelegate delegate) override;
    void removeFiles(QUrl directory, QList<qint64> fileIds) override;

protected slots:
    void onCallbackFileWithIdRemoved(qint64 fileId);
    void onCallbackFileWithIdInserted_nonGUI(qint64 fileId);
    void onCallbackFileWithIdChanged_nonGUI(qint64 fileId, bool dirtySort);

private:
    // Runs work(files manager) on the core's thread; fallback() instead, on
    // the calling thread or there, whenever the core is gone.
    template <typename Work, typename Fallback>
    void postToFiles(Work work, Fallback fallback);
    // As postToFiles with work(files manager, path) for a chat's directory;
    // fallback() at once for any other directory.
    template <typename Work, typename Fallback>
    void postToChatDirectory(const QUrl& directory, Work work, Fallback fallback);
    // Reads the record and hands it to the GUI thread's notice.
    void relayRecord(qint64 fileId, bool inserted, bool dirtySort);
    void applyRecord(const CoreApi::FileInfo& record, bool inserted, bool dirtySort);

    const std::weak_ptr<CoreApi::ApiGeneratedInterface> core_;
    const std::shared_ptr<CoreSignalRelay> relay_;
    QList<QMetaObject::Connection> directConnections_;
    EntityCache<FileInfo> cache_;
    std::mutex preparedMutex_;
    QHash<QString, PreparedImage> prepared_;
};
