/*
 * Looks up a typed text among all contacts after a delay and shows the outcome as a status and a
 * list of at most one contact. A new text empties the list, sets Pending and arms the timer; its
 * expiry queues search(), which notes the text in pendingSearches_ and asks the repository. An
 * answer takes the oldest noted text off that queue, so the repository has to answer each request
 * once and in order.
 */
#include "presenters/contactsearchpresenter.h"

#include "models/contactsearchmodel.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"

#include "core/utils/dcheckmessage.h"
#include "core/utils/qtsingleshottimer.h"

#include <QDebug>

ContactSearchPresenter::ContactSearchPresenter(QObject* parent)
    : ContactSearchPresenter(QtSingleShotTimer::factory(), parent)
{
}

ContactSearchPresenter::ContactSearchPresenter(const SingleShotTimer::Factory& timerFactory, QObject* parent)
    : QObject(parent)
    , searchResultModel_(new ContactSearchModel(this))
{
    setObjectName(QStringLiteral("ContactSearchPresenter"));
    searchTimer_ = timerFactory(kSearchDelayMs, [this] {
        // Queued, so search() runs from the event loop after the timer's callback has returned,
        // with the text of that moment.
        QMetaObject::invokeMethod(this, &ContactSearchPresenter::search, Qt::QueuedConnection);
    });
    if (const auto repository = ServiceRegistry::instance().get<ContactRepository>())
        connect(repository.get(), &ContactRepository::contactSearchResult, this,
                &ContactSearchPresenter::onContactSearchResult);
}

ContactSearchPresenter::~ContactSearchPresenter() = default;

QAbstractItemModel* ContactSearchPresenter::searchResultModel() const { return searchResultModel_; }

QString ContactSearchPresenter::statusText(CoreApi::SearchContactResult result)
{
    switch (result) {
    case CoreApi::SearchContactResult::Exist:
        return tr("Contact has already been added to contact list");
    case CoreApi::SearchContactResult::Found:
        return tr("Contact has been found");
    case CoreApi::SearchContactResult::NotFound:
        return tr("Contact hasn't been found");
    case CoreApi::SearchContactResult::Pending:
        return tr("Contact search is being in progress");
    case CoreApi::SearchContactResult::UnknownError:
        return tr("An error occured");
    }
    // The switch has no default, so a compiler can warn about an enumerator without a text.
    return {};
}

void ContactSearchPresenter::setCredentials(QString credentials)
{
    credentials_ = credentials;
    // The old list goes at once, so a contact found for the previous text does not stand beside
    // the new one.
    searchResultModel_->setContacts({});
    setSearchResult(CoreApi::SearchContactResult::Pending);
    arm();
}

void ContactSearchPresenter::forceSearch() { arm(); }

void ContactSearchPresenter::arm()
{
    // With the 1250 ms delay, a text typed 1000 ms after the first is searched 250 ms later.
    if (credentials_.isEmpty())
        searchTimer_->stop();
    else if (!searchTimer_->isActive())
        searchTimer_->start();
}

void ContactSearchPresenter::search()
{
    const auto repository = ServiceRegistry::instance().get<ContactRepository>();
    if (!repository)
        return;
    DCHECK(!credentials_.isEmpty()) << "Must has value";
    if (credentials_.isEmpty())
        return;
    // Noted before the request, so an answer given during the call already finds its entry.
    pendingSearches_.append(credentials_);
    repository->requestContactSearch(credentials_);
}

void ContactSearchPresenter::onContactSearchResult(qlonglong contactId, CoreApi::SearchContactResult result)
{
    if (pendingSearches_.isEmpty())
        return;
    // The answer to an older search, or to a text typed over or cleared
    // since: the timer alone does not tell, as its search may be queued.
    const QString answered = pendingSearches_.takeFirst();
    // With "ann" and "anna" outstanding, the first answer leaves "anna" queued and is dropped; the
    // second counts only while credentials_ is still "anna".
    if (!pendingSearches_.isEmpty() || answered != credentials_)
        return;
    setSearchResult(result);
    if (result == CoreApi::SearchContactResult::Pending)
        return;
    // The searched text stays out of the log.
    qDebug() << "Contact search result is" << static_cast<int>(result);
    switch (result) {
    case CoreApi::SearchContactResult::Exist:
    case CoreApi::SearchContactResult::Found:
        searchResultModel_->setContacts({contactId});
        break;
    default:
        searchResultModel_->setContacts({});
        break;
    }
}

void ContactSearchPresenter::setSearchResult(CoreApi::SearchContactResult result)
{
    // Text and state are compared together because one signal serves both searchResult and
    // searching.
    const QString text = statusText(result);
    if (text == searchResult_ && result == result_)
        return;
    searchResult_ = text;
    result_ = result;
    emit searchResultChanged();
}
