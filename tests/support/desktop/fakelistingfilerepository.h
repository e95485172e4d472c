/*
 * Stands in for a file repository that answers late: listing, sorting and filtering requests are
 * stored with their arguments in vectors, in order of arrival, and no delegate runs at that point.
 * The test then calls an answer method, which runs a stored delegate with the request's own
 * arguments and the test's data. A request must have arrived before it can be answered, and it
 * stays stored afterwards, so it can be answered again. Removals have no delegate and are recorded
 * for the test to read.
 */
#pragma once

#include "support/desktop/fakeimagesources.h"

#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <vector>

// A file repository that records the listing requests with their delegates,
// for the test to answer, and keeps one shared entity per file id.
class FakeListingFileRepository : public FakeFileRepository
{
public:
    // Filled by a plain brace list in requestFileInfoList, so the fields must keep the order of
    // that list.
    struct ListRequest
    {
        QUrl directory;
        CoreApi::FileListSelectType selectType;
        CoreApi::FileListSortType sortType;
        Qt::SortOrder order;
        FileInfoListDelegate delegate;
    };
    struct SortRequest
    {
        QUrl directory;
        CoreApi::FileListSelectType selectType;
        CoreApi::FileListSortType sortType;
        Qt::SortOrder order;
        SortedFileIdsDelegate delegate;
    };
    // Keeps the filter text too, because answerFilter hands it back next to the ids.
    struct FilterRequest
    {
        QUrl directory;
        CoreApi::FileListSelectType selectType;
        QString filter;
        FilteredFileIdsDelegate delegate;
    };
    struct Removal
    {
        QUrl directory;
        QList<qint64> ids;
    };

    // Id 0 gives a null pointer and leaves the hash untouched. For another id, such as 7, the
    // first call creates the entity and later calls return the same object.
    QSharedPointer<FileInfo> getFileInfoById(qint64 id) override
    {
        if (id == 0)
            return {};
        // The lookup inserts a null pointer for a new id, and the reference lets the assignment
        // below fill that very slot.
        QSharedPointer<FileInfo>& entity = entities[id];
        if (!entity)
            entity = QSharedPointer<FileInfo>::create(id);
        return entity;
    }
    void requestFileInfoList(QUrl directory, CoreApi::FileListSelectType selectType,
                             CoreApi::FileListSortType sortType, Qt::SortOrder order,
                             FileInfoListDelegate delegate) override
    {
        lists.push_back({directory, selectType, sortType, order, std::move(delegate)});
    }
    void requestSortedFileIds(QUrl directory, CoreApi::FileListSelectType selectType,
                              CoreApi::FileListSortType sortType, Qt::SortOrder order,
                              SortedFileIdsDelegate delegate) override
    {
        sorts.push_back({directory, selectType, sortType, order, std::move(delegate)});
    }
    void requestFilteredFileIds(QUrl directory, CoreApi::FileListSelectType selectType, QString filter,
                                FilteredFileIdsDelegate delegate) override
    {
        filters.push_back({directory, selectType, filter, std::move(delegate)});
    }
    void removeFiles(QUrl directory, QList<qint64> fileIds) override { removals.push_back({directory, fileIds}); }

    // Answers the last request of its kind, as given or for another directory.
    void answerLastList(const QList<CoreApi::FileInfo>& records, const QUrl& directory = QUrl())
    {
        // There must be a stored request, since back() on an empty vector is undefined.
        const ListRequest& request = lists.back();
        // An empty URL means the directory of the request; another URL imitates an answer for a
        // directory that was not the last one asked for.
        request.delegate(directory.isEmpty() ? request.directory : directory, request.selectType, request.sortType,
                         request.order, records);
    }
    // The sort type and order come from the test and not from the request, so an answer can carry
    // another order than the one requested.
    void answerLastSort(const QList<qint64>& ids, CoreApi::FileListSortType sortType, Qt::SortOrder order)
    {
        const SortRequest& request = sorts.back();
        request.delegate(request.directory, request.selectType, sortType, order, ids);
    }
    void answerFilter(std::size_t index, const QList<qint64>& ids)
    {
        // The index counts from 0 in order of arrival, and at() throws std::out_of_range for a
        // request not made yet. With two requests, answering 1 and then 0 delivers the older
        // result last.
        const FilterRequest& request = filters.at(index);
        request.delegate(request.directory, request.selectType, request.filter, ids);
    }

    // Holds the same objects that callers received, so a change made to an entity here is seen by
    // them too.
    QHash<qint64, QSharedPointer<FileInfo>> entities;
    std::vector<ListRequest> lists;
    std::vector<SortRequest> sorts;
    std::vector<FilterRequest> filters;
    std::vector<Removal> removals;
};
