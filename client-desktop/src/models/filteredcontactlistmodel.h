#pragma once

#include "core/utils/singleshottimer.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QVariantList>

class ContactListModel;
class FilteredContactListProvider;

// The contact list without the ignored contacts and, while a filter is set,
// only the contacts that match it: the core's answer once it is there, until
// then the shown contacts whose name or company contains the filter. GUI
// thread.
class FilteredContactListModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QString filterString READ filterString WRITE setFilterString)
    Q_PROPERTY(QVariantList ignoredContactIds READ ignoredContactIds WRITE setIgnoredContactIds)
    // The rows now, told at every change. A view's own count is told only
    // once it has laid the rows out, and misses rows that came and went
    // before: a binding that read it then keeps the old value.
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit FilteredContactListModel(QObject* parent = nullptr);
    FilteredContactListModel(const SingleShotTimer::Factory& timerFactory, QObject* parent);
    ~FilteredContactListModel() override;

    // Takes a ContactListModel or null; any other model is refused.
    void setSourceModel(QAbstractItemModel* model) override;

    QString filterString() const;
    QVariantList ignoredContactIds() const;
    // Elements that are no id count as 0.
    void setIgnoredContactIds(const QVariantList& ids);
    int count() const { return rowCount(); }

public slots:
    void setFilterString(QString string);
    void setVisibleContacts(QList<qint64> accepted);

signals:
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QSet<qint64> visibleContactIds_;
    QList<qint64> ignoredContactIds_;
    QPointer<ContactListModel> sourceContactModel_;
    int toldCount_ = 0;
    FilteredContactListProvider* const provider_;
};
