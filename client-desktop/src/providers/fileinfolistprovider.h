#pragma once

#include "models/fileinfolistmodel.h"

#include "core/controllers/uifacing/filelistselecttype.h"
#include "core/controllers/uifacing/filelistsorttype.h"
#include "core/cryptocontainer/fileinfo.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QUrl>

// Turns the file info list model's requests into file repository requests and
// the answers into signals. Without a file repository nothing is asked and
// nothing answers. GUI thread.
class FileInfoListProvider : public QObject
{
    Q_OBJECT

public:
    explicit FileInfoListProvider(QObject* parent = nullptr);

    static FileInfoListModel::SelectType fromCore(CoreApi::FileListSelectType type);
    static FileInfoListModel::SortType fromCore(CoreApi::FileListSortType type);
    static CoreApi::FileListSelectType toCore(FileInfoListModel::SelectType type);
    static CoreApi::FileListSortType toCore(FileInfoListModel::SortType type);

    // Always date, newest first: a new listing starts in that order.
    void requestFileInfoList(const QUrl& directory, FileInfoListModel::SelectType selectType);
    void requestSortedIds(const QUrl& directory, FileInfoListModel::SelectType selectType,
                          FileInfoListModel::SortType sortType, Qt::SortOrder order);

signals:
    void loaded(QUrl directory, FileInfoListModel::SelectType selectType, FileInfoListModel::SortType sortType,
                Qt::SortOrder sordOrder, QList<QSharedPointer<FileInfo>> list);
    void sorted(QUrl directory, FileInfoListModel::SelectType selectType, FileInfoListModel::SortType sortType,
                Qt::SortOrder sordOrder, QList<qint64> list);

protected slots:
    void handleData(QUrl directory, CoreApi::FileListSelectType selectType, CoreApi::FileListSortType sortType,
                    Qt::SortOrder sortOrder, QList<CoreApi::FileInfo> coreList);
    void handleSortedData(QUrl directory, CoreApi::FileListSelectType selectType,
                          CoreApi::FileListSortType sortType, Qt::SortOrder sortOrder, QList<qint64> list);
};
