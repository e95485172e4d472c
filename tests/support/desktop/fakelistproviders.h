#pragma once

// Stand-ins for the list providers of the contact and chat list models, with
// the receiving operations the repositories call: they keep what reached them.

#include "repositories/iloadable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

// A list meta-info provider (ContactListMetaInfoProvider,
// ChatListMetaInfoProvider): takes a list only while Loading, then is Loaded.
template <typename Dto>
class FakeListMetaInfoProvider : public QObject, public ILoadable
{
public:
    void onMetaInfoLoaded(const QList<Dto>& list)
    {
        ++deliveries;
        if (!isLoading())
            return;
        received = list;
        setLoaded();
    }

    int deliveries = 0;
    QList<Dto> received;
};

// A filtered list provider (FilteredContactListProvider,
// FilteredChatListProvider): takes the ids only for its current filter.
class FakeFilteredListProvider : public QObject
{
public:
    QString filterString() const { return filter_; }
    void setFilterString(const QString& filter) { filter_ = filter; }

    void onFilterResult(const QString& filter, const QList<qint64>& ids)
    {
        ++answers;
        if (filter == filter_)
            loaded.append(ids);
    }

    int answers = 0;
    // One entry per answer taken.
    QList<QList<qint64>> loaded;

private:
    QString filter_;
};
