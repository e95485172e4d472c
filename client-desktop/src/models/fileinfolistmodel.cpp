/*
 * Lists the files of one directory as rows of ids, with the FileInfo objects kept by id in cache_.
 * Changing the directory or select type empties the model and asks the provider for a list, which
 * handleDirectoryData() installs; until then initialized_ is false and sorting, additions and
 * removals are turned away. The order is worked out by the provider: sort() asks for it, and
 * updateSorting() arranges the rows by the ids that come back. A newly added file waits in
 * pending_ until such an answer shows its position.
 */
#include "models/fileinfolistmodel.h"

#include "int64.h"
#include "providers/fileinfolistprovider.h"
#include "repositories/ifilerepository.h"
#include "serviceregistry.h"

#include "core/utils/dcheckmessage.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFileInfoListModel, "com.zorvek.models.FileInfoListModel", QtDebugMsg)

namespace {

constexpr int kFileLabelLength = 4;

// The short type label of a file name: its last suffix, shortened to first
// letter, "..", last letter when too long; "xxx" without one.
QString fileTypeLabel(const QString& fileName, int maxCount)
{
    // A name ending in a dot counts as having no suffix, so "notes." gives "xxx". A leading dot
    // does count, so ".bashrc" gives "b..c".
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == fileName.size() - 1)
        return QStringLiteral("xxx");
    QString type = fileName.mid(dot + 1);
    // With a limit of 4, "a.jpeg" keeps "jpeg", while "a.torrent" becomes "t..t".
    if (type.size() > maxCount)
        type = type.left(1) + QStringLiteral("..") + type.right(1);
    return type.toLower();
}

}  // namespace

FileInfoListModel::FileInfoListModel(QObject* parent)
    : QAbstractListModel(parent)
    , provider_(new FileInfoListProvider(this))
{
    setObjectName(QStringLiteral("AbstractFileListModel"));
    reset();
    connect(provider_, &FileInfoListProvider::loaded, this, &FileInfoListModel::handleDirectoryData);
    connect(provider_, &FileInfoListProvider::sorted, this, &FileInfoListModel::updateSorting);
    if (const auto repository = ServiceRegistry::instance().get<IFileRepository>()) {
        connect(repository.get(), &IFileRepository::fileAdded, this, &FileInfoListModel::onFileAdded);
        connect(repository.get(), &IFileRepository::fileRemoved, this, &FileInfoListModel::onFileRemoved);
        connect(repository.get(), &IFileRepository::fileInfoDataChanged, this,
                &FileInfoListModel::onFileInfoDataChanged);
        connect(repository.get(), &IFileRepository::sortInvalidated, this, &FileInfoListModel::onSortInvalidated);
    }
}

FileInfoListModel::~FileInfoListModel() = default;

void FileInfoListModel::setSortType(SortType type)
{
    if (sortType_ == type)
        return;
    sortType_ = type;
    emit sortTypeChanged(type);
}

void FileInfoListModel::setSortOrder(Qt::SortOrder order)
{
    if (sortOrder_ == order)
        return;
    sortOrder_ = order;
    emit sortOrderChanged(order);
}

void FileInfoListModel::reset()
{
    // From here until the next directory list arrives, the handlers that depend on complete rows
    // turn their calls away.
    initialized_ = false;
    setSortType(DateTime);
    setSortOrder(Qt::DescendingOrder);
    // The requested order is reset along with the shown one, or a file added later would be asked
    // for in the order of the former directory.
    requestedSortType_ = DateTime;
    requestedSortOrder_ = Qt::DescendingOrder;
    pending_.clear();
    if (!fileIds_.isEmpty()) {
        beginResetModel();
        fileIds_.clear();
        endResetModel();
    }
    // Cleared after the rows, so that no row is left whose id has no file behind it.
    cache_.clear();
}

qint64 FileInfoListModel::fileInfoIdAt(const QModelIndex& index) const
{
    // Zero stands for "no file" and is what data() checks for, so callers can pass an invalid or
    // outdated index.
    if (!index.isValid() || index.row() < 0 || index.row() >= fileIds_.size())
        return 0;
    return fileIds_.at(index.row());
}

int FileInfoListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : fileIds_.size();
}

QHash<int, QByteArray> FileInfoListModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {FileIdRole, "fileId"},
        {TypeRole, "fileType"},
        {NameRole, "fileName"},
        {SizeRole, "fileSize"},
        {SuffixRole, "fileSuffix"},
        {ThumbnailUrlRole, "fileThumbnailUrl"},
        {LastModifiedRole, "fileLastModified"},
        {InitiatorIdRole, "fileInitiatorId"},
        {MessageId, "messageId"},
    };
    return names;
}

QVariant FileInfoListModel::data(const QModelIndex& index, int role) const
{
    const qint64 id = fileInfoIdAt(index);
    // An id without a cached file gives a null pointer, and the row then answers every role with
    // an empty value.
    const QSharedPointer<FileInfo> file = id == 0 ? QSharedPointer<FileInfo>() : cache_.value(id);
    if (!file)
        return {};
    switch (role) {
    case FileIdRole:
        return QVariant::fromValue(Int64(file->id()));
    case TypeRole:
        return file->suffix();
    case NameRole:
        return file->name();
    case SizeRole:
        return QVariant::fromValue(Int64(file->size()));
    case SuffixRole:
        return fileTypeLabel(file->name(), kFileLabelLength);
    case ThumbnailUrlRole:
        return file->thumbnailUrl();
    case LastModifiedRole:
        return file->lastModified();
    case InitiatorIdRole:
        return QVariant::fromValue(Int64(file->initiatorId()));
    case MessageId:
        return QVariant::fromValue(Int64(file->messageId()));
    default:
        return {};
    }
}

void FileInfoListModel::setRootDirectory(QUrl directory)
{
    if (directory == rootDirectory_)
        return;
    qCDebug(lcFileInfoListModel) << Q_FUNC_INFO << directory;
    rootDirectory_ = directory;
    // The new directory is stored and the model emptied before the request, because
    // handleDirectoryData() compares the answer with rootDirectory_ and accepts it only in the
    // uninitialized state.
    reset();
    provider_->requestFileInfoList(directory, selectType_);
    emit rootDirectoryChanged(directory);
}

void FileInfoListModel::setSelectType(FileInfoListModel::SelectType selectType)
{
    if (selectType == selectType_)
        return;
    selectType_ = selectType;
    reset();
    // Without a directory there is nothing to list yet; setting one asks.
    if (!rootDirectory_.isEmpty())
        provider_->requestFileInfoList(rootDirectory_, selectType_);
    emit selectTypeChanged(selectType);
}

void FileInfoListModel::handleDirectoryData(QUrl directory, FileInfoListModel::SelectType selectType,
                                            FileInfoListModel::SortType sortType, Qt::SortOrder sortOrder,
                                            QList<QSharedPointer<FileInfo>> list)
{
    // An answer to an earlier request can arrive after the directory or select type has changed;
    // its files must not appear under the new one.
    if (directory != rootDirectory_ || selectType != selectType_) {
        qCWarning(lcFileInfoListModel) << "handleDirectoryData" << "is ignored due to model params differ";
        return;
    }
    if (initialized_) {
        DCHECK(false) << "Must be in uninitialized state";
        qCWarning(lcFileInfoListModel) << "handleDirectoryData" << "is ignored due to logic error";
        return;
    }
    if (!fileIds_.isEmpty()) {
        qCWarning(lcFileInfoListModel) << "handleDirectoryData" << "is ignored due to logic error";
        return;
    }
    setSortType(sortType);
    setSortOrder(sortOrder);
    QList<qint64> ids;
    ids.reserve(list.size());
    for (const QSharedPointer<FileInfo>& file : list) {
        // A file listed twice would break the id-to-row mapping.
        if (!file || cache_.contains(file->id()))
            continue;
        ids.append(file->id());
        cache_.insert(file->id(), file);
    }
    // An empty directory must skip this, as beginInsertRows() would be given the invalid range 0
    // to -1. The cache is already filled, so views can read the new rows as soon as they are
    // announced.
    if (!ids.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, ids.size() - 1);
        fileIds_ = std::move(ids);
        endInsertRows();
    }
    // Set for an empty directory too, so that files added to it later are accepted.
    initialized_ = true;
}

void FileInfoListModel::sort(int type, Qt::SortOrder order)
{
    if (!initialized_) {
        qCWarning(lcFileInfoListModel) << "sort" << "is ignored due to logic error";
        return;
    }
    // Overrides the Qt sort call, so the column argument carries a SortType here. The request is
    // remembered for onFileAdded(), while sortType_ and sortOrder_ keep describing the rows as
    // they stand until the answer arrives.
    requestedSortType_ = static_cast<SortType>(type);
    requestedSortOrder_ = order;
    provider_->requestSortedIds(rootDirectory_, selectType_, requestedSortType_, order);
}

bool FileInfoListModel::insertPendingFiles(const QList<qint64>& ids)
{
    // Inserts the waiting files that the answer contains and returns whether rows and answer then
    // match in number. With nothing waiting, only the sizes are compared.
    if (pending_.isEmpty())
        return ids.size() == fileIds_.size();
    QHash<qint64, int> listed;
    listed.reserve(fileIds_.size());
    for (int row = 0; row < fileIds_.size(); ++row)
        listed.insert(fileIds_.at(row), row);
    QList<int> newRows;
    for (int pos = 0; pos < ids.size(); ++pos) {
        const qint64 id = ids.at(pos);
        if (listed.contains(id))
            continue;
        // An id that is neither a row nor waiting means the answer doesn't fit this model's state.
        // Nothing has been inserted yet, and pending_ is kept for a later answer.
        if (!pending_.contains(id))
            return false;
        newRows.append(pos);
    }
    // Catches rows the answer no longer has. With rows 10 20, 30 waiting and the answer 10 30 20,
    // two rows and one new position make three, and 30 goes in at row 1. The answer 10 30 would
    // fail, as 2 + 1 is not 2.
    if (listed.size() + newRows.size() != ids.size())
        return false;
    // Positions ascending: every earlier row is already where the answer has it.
    for (int pos : newRows) {
        const qint64 id = ids.at(pos);
        const int row = qMin(pos, fileIds_.size());
        beginInsertRows(QModelIndex(), row, row);
        fileIds_.insert(row, id);
        // The file moves into cache_ before endInsertRows(), since views may call data() for the
        // new row as soon as that signal is sent.
        cache_.insert(id, pending_.take(id));
        endInsertRows();
    }
    // Announced files the directory does not hold belong elsewhere.
    pending_.clear();
    return true;
}

void FileInfoListModel::updateSorting(QUrl directory, FileInfoListModel::SelectType selectType,
                                      FileInfoListModel::SortType sortType, Qt::SortOrder sortOrder,
                                      QList<qint64> ids)
{
    if (!initialized_) {
        qCWarning(lcFileInfoListModel) << "updateSorting" << "is ignored in uninitialized state";
        return;
    }
    if (directory != rootDirectory_ || selectType != selectType_) {
        qCWarning(lcFileInfoListModel) << "updateSorting" << "is ignored due to model params differ";
        return;
    }
    // Done before the orders are compared, because an answer in the order the rows already have
    // can still bring in files that were waiting.
    const bool sizeMatches = insertPendingFiles(ids);
    if (sortType == sortType_ && sortOrder == sortOrder_) {
        qCDebug(lcFileInfoListModel) << "updateSorting" << "is ignored due to model params same";
        return;
    }
    // The rows are about to be replaced by the answer's ids, so a different count would change the
    // number of rows inside a layout change, where Qt expects it to stay the same.
    if (!sizeMatches || ids.size() != fileIds_.size()) {
        DCHECK(false) << "Must have same size";
        qCWarning(lcFileInfoListModel) << "updateSorting" << "is ignored due to logic error";
        return;
    }
    // A single invalid index names the top level, the only level this flat list has.
    const QList<QPersistentModelIndex> parents{QPersistentModelIndex()};
    emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
    // Read after layoutAboutToBeChanged, because views and proxy models may create persistent
    // indexes in response to it.
    const QModelIndexList from = persistentIndexList();
    QList<qint64> fromIds;
    fromIds.reserve(from.size());
    // The ids have to be noted while fileIds_ still has the old order; afterwards the old row
    // numbers would lead to other files.
    for (const QModelIndex& index : from)
        fromIds.append(fileInfoIdAt(index));
    fileIds_ = std::move(ids);
    setSortType(sortType);
    setSortOrder(sortOrder);
    // Maps each id to its new row, so that selections and other persistent indexes follow their
    // file. If 10 20 30 becomes 30 10 20, an index on row 0 is noted as id 10 and moves to row 1.
    QHash<qint64, int> rowOfId;
    rowOfId.reserve(fileIds_.size());
    for (int row = 0; row < fileIds_.size(); ++row)
        rowOfId.insert(fileIds_.at(row), row);
    QModelIndexList to;
    to.reserve(from.size());
    for (int k = 0; k < from.size(); ++k) {
        const auto found = rowOfId.constFind(fromIds.at(k));
        // An index whose file is not in the new order becomes invalid instead of pointing at
        // another file.
        to.append(found == rowOfId.cend() ? QModelIndex() : index(found.value(), from.at(k).column()));
    }
    // Must come between the two layout signals, after fileIds_ has its new order, because index()
    // checks rows against the current model.
    changePersistentIndexList(from, to);
    emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

bool FileInfoListModel::removeFileInfoId(qint64 id)
{
    if (!initialized_) {
        qCWarning(lcFileInfoListModel) << "removeFileInfoId" << "is ignored in uninitialized state";
        return false;
    }
    // Returns true only when a row was really removed, which onFileRemoved() uses to decide
    // whether the cache entry goes too.
    const int row = fileIds_.indexOf(id);
    if (row < 0) {
        DCHECK(false) << "FileInfo must be presented in model";
        qCWarning(lcFileInfoListModel) << "removeFileInfoId" << "fileId#" << id << "ignored due to logic error";
        return false;
    }
    beginRemoveRows(QModelIndex(), row, row);
    fileIds_.removeAt(row);
    endRemoveRows();
    return true;
}

void FileInfoListModel::onFileAdded(QSharedPointer<FileInfo> fileInfo)
{
    if (!fileInfo)
        return;
    if (!initialized_) {
        qCWarning(lcFileInfoListModel) << "appendFileInfoId" << "is ignored in uninitialized state";
        return;
    }
    const qint64 id = fileInfo->id();
    // A listed file is known through cache_ and a waiting one through pending_; taking either
    // again would give one id two places.
    if (cache_.contains(id) || pending_.contains(id)) {
        DCHECK(false) << "FileInfo has been already presented in model";
        qCWarning(lcFileInfoListModel) << "appendFileInfoId" << "fileId#" << id << "ignored due to logic error";
        return;
    }
    // Listed once the directory's sorted ids show where it belongs, if at all.
    // In the order last asked for: the answers come in the order asked, and
    // one in the rows' order would undo a sort still on its way.
    pending_.insert(id, fileInfo);
    provider_->requestSortedIds(rootDirectory_, selectType_, requestedSortType_, requestedSortOrder_);
}

void FileInfoListModel::onFileRemoved(QSharedPointer<FileInfo> fileInfo)
{
    if (!fileInfo)
        return;
    // A file still waiting has no row and no cache entry, so forgetting it is enough. An answer
    // still on its way can then no longer insert it.
    if (pending_.remove(fileInfo->id()) > 0)
        return;
    // The row goes first, so data() can still find the file while views handle the removal.
    if (removeFileInfoId(fileInfo->id()))
        cache_.remove(fileInfo->id());
}

void FileInfoListModel::onFileInfoDataChanged(QSharedPointer<FileInfo> fileInfo)
{
    if (!initialized_) {
        qCWarning(lcFileInfoListModel) << "onFileInfoDataChanged" << "signal is ignored in uninitialized state";
        return;
    }
    if (!fileInfo)
        return;
    const int row = fileIds_.indexOf(fileInfo->id());
    // The empty role list tells views that any role may have changed. A file still waiting in
    // pending_ has no row, so nothing is announced for it.
    if (row >= 0)
        emit dataChanged(index(row), index(row), {});
}

void FileInfoListModel::onSortInvalidated() { sort(requestedSortType_, requestedSortOrder_); }

void FileInfoListModel::remove(QModelIndexList indexes)
{
    if (!initialized_) {
        qCWarning(lcFileInfoListModel) << "remove" << "is ignored in uninitialized state";
        return;
    }
    // The ids are collected up front, as row numbers would shift once files start to go. This
    // method changes no rows itself; they leave when the repository reports each file through
    // onFileRemoved().
    QList<qint64> ids;
    ids.reserve(indexes.size());
    for (const QModelIndex& index : indexes)
        ids.append(fileInfoIdAt(index));
    const auto repository = ServiceRegistry::instance().get<IFileRepository>();
    if (!repository)
        return;
    QUrl directory;
    directory.setPath(rootDirectory_.path(QUrl::FullyDecoded), QUrl::DecodedMode);
    repository->removeFiles(directory, ids);
}
