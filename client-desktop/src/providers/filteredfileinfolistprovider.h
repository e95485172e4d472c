#pragma once

#include "models/fileinfolistmodel.h"

#include "core/controllers/uifacing/filelistselecttype.h"
#include "core/utils/singleshottimer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

// Debounces the file search text and asks the file repository for the ids of
// the directory's files that match it; only the answer for the current values
// is passed on. GUI thread.
class FilteredFileInfoListProvider : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSearchDelayMs = 1250;

    explicit FilteredFileInfoListProvider(QObject* parent = nullptr);
    FilteredFileInfoListProvider(const SingleShotTimer::Factory& timerFactory, QObject* parent);
    ~FilteredFileInfoListProvider() override;

    QString filter() const { return filter_; }
    // A running timer is not restarted: the query runs 1250 ms after the first
    // change of a burst, with the values stored last.
    void setFilterParams(const QUrl& directory, FileInfoListModel::SelectType selectType, const QString& filter);

signals:
    void loaded(QUrl directory, FileInfoListModel::SelectType selectType, QList<qint64> acceptedList);

public slots:
    void requestFilteredIds();

protected slots:
    void onFilteredIds(QUrl directory, CoreApi::FileListSelectType selectType, QString filter, QList<qint64> ids);

private:
    QUrl directory_;
    FileInfoListModel::SelectType selectType_ = FileInfoListModel::All;
    QString filter_;
    std::unique_ptr<SingleShotTimer> timer_;
};
