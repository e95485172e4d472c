#pragma once

#include "core/utils/singleshottimer.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// Holds the filter of a filtered contact list and, shortly after it changes,
// asks the contact repository for the contacts that match it; only the answer
// for the current filter is passed on. GUI thread.
class FilteredContactListProvider : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSearchDelayMs = 1250;

    explicit FilteredContactListProvider(QObject* parent = nullptr);
    FilteredContactListProvider(const SingleShotTimer::Factory& timerFactory, QObject* parent);
    ~FilteredContactListProvider() override;

    QString filterString() const { return filterString_; }
    bool hasFilter() const { return !filterString_.isEmpty(); }
    // A running timer is not restarted: the query runs 1250 ms after the
    // first change of a burst, with the text current then.
    void setFilterString(const QString& string);

    // The repository's answer for the filter it searched.
    void onFilterResult(const QString& filter, const QList<qint64>& ids);

signals:
    void loaded(QList<qint64> accepted);

public slots:
    void onSearchTimeout();

private:
    QString filterString_;
    std::unique_ptr<SingleShotTimer> searchTimer_;
};
