#pragma once

#include "repositories/fileinfo.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QModelIndexList>
#include <QSharedPointer>
#include <QUrl>

class FileInfoListProvider;

// The files of one chat's container directory, one row per file, in the order
// last asked for with sort(). Keeps the ids in row order and the shared
// entities by id. GUI thread only.
class FileInfoListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QUrl rootDirectory READ rootDirectory WRITE setRootDirectory NOTIFY rootDirectoryChanged)
    Q_PROPERTY(SelectType selectType READ selectType WRITE setSelectType NOTIFY selectTypeChanged)
    Q_PROPERTY(SortType sortType READ sortType NOTIFY sortTypeChanged)
    Q_PROPERTY(Qt::SortOrder sortOrder READ sortOrder NOTIFY sortOrderChanged)

public:
    enum Role {
        Invalid = Qt::UserRole + 1,
        FileIdRole,
        TypeRole,
        NameRole,
        SizeRole,
        SuffixRole,
        ThumbnailUrlRole,
        LastModifiedRole,
        InitiatorIdRole,
        MessageId,
        RoleCount
    };
    Q_ENUM(Role)
    enum SelectType { All = 0, Images, Voice, Media, Links, Phones };
    Q_ENUM(SelectType)
    enum SortType { Name = 0, Type, Size, DateTime };
    Q_ENUM(SortType)

    explicit FileInfoListModel(QObject* parent = nullptr);
    ~FileInfoListModel() override;

    QUrl rootDirectory() const { return rootDirectory_; }
    SelectType selectType() const { return selectType_; }
    SortType sortType() const { return sortType_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    bool isInitialized() const { return initialized_; }

    // 0 for an invalid index or a row outside the list.
    qint64 fileInfoIdAt(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE void sort(int type, Qt::SortOrder order) override;

signals:
    void rootDirectoryChanged(QUrl rootDirectory);
    void selectTypeChanged(FileInfoListModel::SelectType selectType);
    void sortTypeChanged(FileInfoListModel::SortType sortType);
    void sortOrderChanged(Qt::SortOrder sortOrder);

public slots:
    void setRootDirectory(QUrl directory);
    // Lists the directory's files of that kind afresh (the dialog's tabs).
    void setSelectType(FileInfoListModel::SelectType selectType);
    void remove(QModelIndexList indexes);

protected slots:
    void onFileAdded(QSharedPointer<FileInfo> fileInfo);
    void onFileRemoved(QSharedPointer<FileInfo> fileInfo);
    void onFileInfoDataChanged(QSharedPointer<FileInfo> fileInfo);
    void onSortInvalidated();

private:
    void reset();
    void handleDirectoryData(QUrl directory, FileInfoListModel::SelectType selectType,
                             FileInfoListModel::SortType sortType, Qt::SortOrder sortOrder,
                             QList<QSharedPointer<FileInfo>> list);
    void updateSorting(QUrl directory, FileInfoListModel::SelectType selectType, FileInfoListModel::SortType sortType,
                       Qt::SortOrder sortOrder, QList<qint64> ids);
    // Inserts the announced files the answer holds at their rows; true when
    // the answer then matches the rows.
    bool insertPendingFiles(const QList<qint64>& ids);
    bool removeFileInfoId(qint64 id);
    void setSortType(SortType type);
    void setSortOrder(Qt::SortOrder order);

    bool initialized_ = false;
    QList<qint64> fileIds_;
    QHash<qint64, QSharedPointer<FileInfo>> cache_;
    // Files announced by the repository and waiting for their row in the
    // directory's sorted ids.
    QHash<qint64, QSharedPointer<FileInfo>> pending_;
    QUrl rootDirectory_;
    SelectType selectType_ = All;
    SortType sortType_ = DateTime;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
    SortType requestedSortType_ = DateTime;
    Qt::SortOrder requestedSortOrder_ = Qt::DescendingOrder;
    FileInfoListProvider* provider_ = nullptr;
};

Q_DECLARE_METATYPE(FileInfoListModel::SelectType)
Q_DECLARE_METATYPE(FileInfoListModel::SortType)
