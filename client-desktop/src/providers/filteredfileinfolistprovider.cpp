/*
 * Keeps the directory, file type and search text of the latest file search and queries the
 * repository for them when the timer runs out. The three values travel with the request and return
 * with the ids, and onFilteredIds emits only if they still equal the stored ones.
 */
#include "providers/filteredfileinfolistprovider.h"

#include "providers/fileinfolistprovider.h"
#include "repositories/ifilerepository.h"
#include "serviceregistry.h"

#include "core/utils/qtsingleshottimer.h"

FilteredFileInfoListProvider::FilteredFileInfoListProvider(QObject* parent)
    : FilteredFileInfoListProvider(QtSingleShotTimer::factory(), parent)
{
}

FilteredFileInfoListProvider::FilteredFileInfoListProvider(const SingleShotTimer::Factory& timerFactory,
                                                           QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("FilteredFileInfoListProvider"));
    // The timeout reaches the query through the event loop.
    timer_ = timerFactory(kSearchDelayMs, [this] {
        QMetaObject::invokeMethod(this, &FilteredFileInfoListProvider::requestFilteredIds, Qt::QueuedConnection);
    });
}

FilteredFileInfoListProvider::~FilteredFileInfoListProvider() = default;

void FilteredFileInfoListProvider::setFilterParams(const QUrl& directory, FileInfoListModel::SelectType selectType,
                                                   const QString& filter)
{
    // The fields start as an empty URL, All and an empty text, so a first call with just these
    // values starts no query.
    if (directory == directory_ && selectType == selectType_ && filter == filter_)
        return;
    directory_ = directory;
    selectType_ = selectType;
    filter_ = filter;
    // An empty text starts the timer like any other, so clearing the search also leads to a query.
    if (!timer_->isActive())
        timer_->start();
}

void FilteredFileInfoListProvider::requestFilteredIds()
{
    const auto repository = ServiceRegistry::instance().get<IFileRepository>();
    if (!repository)
        return;
    // The fields are read now and not when the timer started, so the query takes in each change
    // made during the wait.
    repository->requestFilteredFileIds(
        directory_, FileInfoListProvider::toCore(selectType_), filter_,
        FilteredFileIdsDelegate(this, [this](QUrl directory, CoreApi::FileListSelectType selectType, QString filter,
                                             QList<qint64> ids) {
            onFilteredIds(std::move(directory), selectType, std::move(filter), std::move(ids));
        }));
}

void FilteredFileInfoListProvider::onFilteredIds(QUrl directory, CoreApi::FileListSelectType selectType,
                                                 QString filter, QList<qint64> ids)
{
    const FileInfoListModel::SelectType type = FileInfoListProvider::fromCore(selectType);
    // All three have to match: the same text searched in a directory the user has since left is a
    // different search.
    if (directory == directory_ && type == selectType_ && filter == filter_)
        emit loaded(directory, type, ids);
}
