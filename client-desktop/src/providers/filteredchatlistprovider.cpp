/*
 * Collects changes of the search text behind one timer, then has the chat repository search for
 * the text current at that moment. The answer comes back through onFilterResult, which compares it
 * with the text held by then.
 */
#include "providers/filteredchatlistprovider.h"

#include "repositories/chatrepository.h"
#include "serviceregistry.h"

#include "core/utils/qtsingleshottimer.h"

FilteredChatListProvider::FilteredChatListProvider(QObject* parent)
    : FilteredChatListProvider(QtSingleShotTimer::factory(), parent)
{
}

FilteredChatListProvider::FilteredChatListProvider(const SingleShotTimer::Factory& timerFactory, QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("FilteredChatListProvider"));
    // The timeout reaches the search through the event loop.
    searchTimer_ = timerFactory(kSearchDelayMs, [this] {
        QMetaObject::invokeMethod(this, &FilteredChatListProvider::onSearchTimeout, Qt::QueuedConnection);
    });
}

FilteredChatListProvider::~FilteredChatListProvider() = default;

void FilteredChatListProvider::setFilterString(const QString& text)
{
    if (text == filterString_)
        return;
    filterString_ = text;
    // Clearing the text cancels a waiting search and emits nothing; going back to the full list is
    // up to the caller.
    if (text.isEmpty())
        searchTimer_->stop();
    else if (!searchTimer_->isActive())
        searchTimer_->start();
}

void FilteredChatListProvider::onSearchTimeout()
{
    if (const auto repository = ServiceRegistry::instance().get<ChatRepository>()) {
        // Announced before the load, so listeners hear of the search ahead of its answer.
        emit requested(filterString_);
        repository->load(this);
    }
}

void FilteredChatListProvider::onFilterResult(const QString& filter, const QList<qint64>& ids)
{
    if (filter == filterString_)
        emit loaded(ids);
}
