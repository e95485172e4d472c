/*
 * Delays the contact search until the timer runs out, then passes this object to the contact
 * repository. The stored filter is both what gets searched and what an answer is checked against.
 */
#include "providers/filteredcontactlistprovider.h"

#include "repositories/contactrepository.h"
#include "serviceregistry.h"

#include "core/utils/qtsingleshottimer.h"

FilteredContactListProvider::FilteredContactListProvider(QObject* parent)
    : FilteredContactListProvider(QtSingleShotTimer::factory(), parent)
{
}

FilteredContactListProvider::FilteredContactListProvider(const SingleShotTimer::Factory& timerFactory,
                                                         QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("FilteredContactListProvider"));
    searchTimer_ = timerFactory(kSearchDelayMs, [this] {
        // Queued, so the search runs from this object's event loop and is dropped if the object is
        // destroyed first.
        QMetaObject::invokeMethod(this, &FilteredContactListProvider::onSearchTimeout, Qt::QueuedConnection);
    });
}

FilteredContactListProvider::~FilteredContactListProvider() = default;

void FilteredContactListProvider::setFilterString(const QString& string)
{
    if (string == filterString_)
        return;
    filterString_ = string;
    // With "a" set at 0 ms and "ab" at 400 ms, one search runs at about 1250 ms, for "ab".
    if (string.isEmpty())
        searchTimer_->stop();
    else if (!searchTimer_->isActive())
        searchTimer_->start();
}

void FilteredContactListProvider::onSearchTimeout()
{
    if (const auto repository = ServiceRegistry::instance().get<ContactRepository>())
        repository->load(this);
}

void FilteredContactListProvider::onFilterResult(const QString& filter, const QList<qint64>& ids)
{
    // An answer for "a" that arrives once the filter is "ab" is dropped.
    if (filter == filterString_)
        emit loaded(ids);
}
