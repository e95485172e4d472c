/*
 * Carries file listing requests from the model's terms to the core's and the answers back. A
 * request converts its enums with toCore and passes a delegate; the delegate calls handleData or
 * handleSortedData, which converts the enums back with fromCore and emits the signal. No request
 * is remembered here, so answers are not matched against the latest one. Full listings also go
 * through the repository's file entities, while sorted requests bring back ids only.
 */
#include "providers/fileinfolistprovider.h"

#include "repositories/ifilerepository.h"
#include "repositories/mapper.h"
#include "serviceregistry.h"

#include "core/utils/dcheckmessage.h"

FileInfoListProvider::FileInfoListProvider(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("FileInfoListProvider"));
}

FileInfoListModel::SelectType FileInfoListProvider::fromCore(CoreApi::FileListSelectType type)
{
    const int value = static_cast<int>(type);
    // The number carries over unchanged, so both enums have to keep the same values in the same
    // order. The check catches a number outside All to Phones, but not two values that changed
    // places within that range.
    if (value >= FileInfoListModel::All && value <= FileInfoListModel::Phones)
        return static_cast<FileInfoListModel::SelectType>(value);
    DCHECK(false) << "Core enum changed";
    return FileInfoListModel::All;
}

FileInfoListModel::SortType FileInfoListProvider::fromCore(CoreApi::FileListSortType type)
{
    const int value = static_cast<int>(type);
    if (value >= FileInfoListModel::Name && value <= FileInfoListModel::DateTime)
        return static_cast<FileInfoListModel::SortType>(value);
    DCHECK(false) << "Core enum changed";
    // Where the check above lets execution go on, an unknown sort type is taken as DateTime, the
    // one requestFileInfoList asks for.
    return FileInfoListModel::DateTime;
}

// The opposite direction relies on the same shared numbering, so a value added to one enum needs
// its twin in the other and a wider range check in both directions.
CoreApi::FileListSelectType FileInfoListProvider::toCore(FileInfoListModel::SelectType type)
{
    if (type >= FileInfoListModel::All && type <= FileInfoListModel::Phones)
        return static_cast<CoreApi::FileListSelectType>(type);
    DCHECK(false) << "Enum changed";
    return static_cast<CoreApi::FileListSelectType>(0);
}

CoreApi::FileListSortType FileInfoListProvider::toCore(FileInfoListModel::SortType type)
{
    if (type >= FileInfoListModel::Name && type <= FileInfoListModel::DateTime)
        return static_cast<CoreApi::FileListSortType>(type);
    DCHECK(false) << "Enum changed";
    return static_cast<CoreApi::FileListSortType>(3);
}

void FileInfoListProvider::requestFileInfoList(const QUrl& directory, FileInfoListModel::SelectType selectType)
{
    const auto repository = ServiceRegistry::instance().get<IFileRepository>();
    if (!repository)
        return;
    // The sort type and order are fixed here, yet they still come back with the answer, so a
    // receiver handles this listing like one in a different order.
    repository->requestFileInfoList(directory, toCore(selectType), toCore(FileInfoListModel::DateTime),
                                    Qt::DescendingOrder,
                                    FileInfoListDelegate(this, [this](QUrl d, CoreApi::FileListSelectType s,
                                                                      CoreApi::FileListSortType t, Qt::SortOrder o,
                                                                      QList<CoreApi::FileInfo> list) {
                                        handleData(std::move(d), s, t, o, std::move(list));
                                    }));
}

void FileInfoListProvider::requestSortedIds(const QUrl& directory, FileInfoListModel::SelectType selectType,
                                            FileInfoListModel::SortType sortType, Qt::SortOrder order)
{
    const auto repository = ServiceRegistry::instance().get<IFileRepository>();
    if (!repository)
        return;
    repository->requestSortedFileIds(directory, toCore(selectType), toCore(sortType), order,
                                     SortedFileIdsDelegate(this, [this](QUrl d, CoreApi::FileListSelectType s,
                                                                        CoreApi::FileListSortType t, Qt::SortOrder o,
                                                                        QList<qint64> ids) {
                                         handleSortedData(std::move(d), s, t, o, std::move(ids));
                                     }));
}

void FileInfoListProvider::handleData(QUrl directory, CoreApi::FileListSelectType selectType,
                                      CoreApi::FileListSortType sortType, Qt::SortOrder sortOrder,
                                      QList<CoreApi::FileInfo> coreList)
{
    const auto repository = ServiceRegistry::instance().get<IFileRepository>();
    if (!repository)
        return;
    QList<QSharedPointer<FileInfo>> list;
    list.reserve(coreList.size());
    for (const CoreApi::FileInfo& record : coreList) {
        // The signal carries the repository's entity for the id, brought up to date from the
        // record, and not the record itself.
        QSharedPointer<FileInfo> entity = repository->getFileInfoById(record.id);
        if (entity) {
            entity->setLoading();
            mapFileInfo(entity, record);
        }
        // An id without an entity is appended as a null pointer. Three records of which the second
        // is unknown give a list of three with null in the middle, so positions still match the
        // core's order.
        list.append(entity);
    }
    // The directory, types and order go along because an answer to an earlier request is emitted
    // as well; they are what tells a receiver which request it belongs to.
    emit loaded(directory, fromCore(selectType), fromCore(sortType), sortOrder, list);
}

void FileInfoListProvider::handleSortedData(QUrl directory, CoreApi::FileListSelectType selectType,
                                            CoreApi::FileListSortType sortType, Qt::SortOrder sortOrder,
                                            QList<qint64> list)
{
    emit sorted(directory, fromCore(selectType), fromCore(sortType), sortOrder, list);
}
