#pragma once

#include "repositories/fileinfo.h"

#include "core/components/delegate.h"
#include "core/controllers/uifacing/filelistselecttype.h"
#include "core/controllers/uifacing/filelistsorttype.h"
#include "core/cryptocontainer/fileinfo.h"
#include "core/models/resizeinfoforsend.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

// The resized copies of an image prepared for sending, under the image's
// container file name.
struct PreparedImage
{
    QString fileName;
    QList<CoreApi::ResizeInfoForSend> resizes;
};

using FileThumbnailDelegate = Delegate<void(qint64, QByteArray)>;
using FileInfoListDelegate = Delegate<void(QUrl, CoreApi::FileListSelectType, CoreApi::FileListSortType,
                                           Qt::SortOrder, QList<CoreApi::FileInfo>)>;
using SortedFileIdsDelegate =
    Delegate<void(QUrl, CoreApi::FileListSelectType, CoreApi::FileListSortType, Qt::SortOrder, QList<qint64>)>;
using FilteredFileIdsDelegate = Delegate<void(QUrl, CoreApi::FileListSelectType, QString, QList<qint64>)>;

// Files kept in the encrypted container: one shared entity per file id, the
// listings of a chat's directory, thumbnails, removal, and the store of
// images prepared for sending. Every request's delegate gets the request's
// own values back with the result.
class IFileRepository : public QObject
{
    Q_OBJECT

public:
    explicit IFileRepository(QObject* parent = nullptr)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("IFileRepository"));
    }
    ~IFileRepository() override = default;

    virtual QSharedPointer<FileInfo> getFileInfoById(qint64 id) = 0;
    // Empties the entity cache; the prepared images stay.
    virtual void clearCache() = 0;
    // Any thread. Returns the key, the image's file name.
    virtual QString storePreparedImage(const PreparedImage& image) = 0;
    virtual void removePreparedImage(const QString& fileName) = 0;
    // An empty record when none is stored under the name.
    virtual PreparedImage preparedImage(const QString& fileName) = 0;
    virtual void requestFileThumbnail(qint64 fileId, FileThumbnailDelegate delegate) = 0;
    virtual void requestFileInfoList(QUrl directory, CoreApi::FileListSelectType selectType,
                                     CoreApi::FileListSortType sortType, Qt::SortOrder order,
                                     FileInfoListDelegate delegate) = 0;
    virtual void requestSortedFileIds(QUrl directory, CoreApi::FileListSelectType selectType,
                                      CoreApi::FileListSortType sortType, Qt::SortOrder order,
                                      SortedFileIdsDelegate delegate) = 0;
    virtual void requestFilteredFileIds(QUrl directory, CoreApi::FileListSelectType selectType, QString filter,
                                        FilteredFileIdsDelegate delegate) = 0;
    virtual void removeFiles(QUrl directory, QList<qint64> fileIds) = 0;

signals:
    void fileInfoDataLoaded(qint64 fileId);
    void fileRemoved(QSharedPointer<FileInfo> fileInfo);
    void fileAdded(QSharedPointer<FileInfo> fileInfo);
    void fileInfoDataChanged(QSharedPointer<FileInfo> fileInfo);
    void sortInvalidated();
};

Q_DECLARE_METATYPE(PreparedImage)
