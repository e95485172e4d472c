/*
 * Maps the import service's states and counts to the states and percentage of the import screen,
 * and passes start, abort and retry on to the service. Counts arrive in two ways, as the answer to
 * a request that a property read sends and as the service's own signals; both end in
 * onPhaseCount(), which stores the count and moves progress and state along.
 */
#include "presenters/importaccountdatapresenter.h"

#include "serviceregistry.h"
#include "services/importaccountdataservice.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcImportAccountDataPresenter, "app.importAccountData", QtWarningMsg)

using CoreState = CoreApi::ImportAccountDataState;

ImportAccountDataPresenter::ImportAccountDataPresenter(QObject* parent)
    : QObject(parent)
    , service_(ServiceRegistry::instance().get<ImportAccountDataService>().get())
{
    // Without the service the counts read 0, canImport() is false and start() goes straight to
    // ImportFinished.
    if (!service_) {
        qCCritical(lcImportAccountDataPresenter).noquote()
            << "ImportAccountDataPresenter cannot get ImportAccountDataService from registry!";
        return;
    }
    connect(service_, &ImportAccountDataService::callbackStateChanged, this,
            &ImportAccountDataPresenter::onImportDataStateChanged);
    connect(service_, &ImportAccountDataService::callbackCurrentContactsCountChanged, this,
            &ImportAccountDataPresenter::onCurrentContactsCountChanged);
    connect(service_, &ImportAccountDataService::callbackCurrentMessagesCountChanged, this,
            &ImportAccountDataPresenter::onCurrentMessagesCountChanged);
}

ImportAccountDataPresenter::~ImportAccountDataPresenter()
{
    // The service lives for one import screen. Only ours: one the client
    // registered since belongs to the next screen.
    ServiceRegistry& registry = ServiceRegistry::instance();
    // The null test matters: service_ turns null when the service is destroyed and would then
    // equal an empty registry entry.
    if (service_ && registry.get<ImportAccountDataService>().get() == service_)
        registry.remove<ImportAccountDataService>();
}

Int64 ImportAccountDataPresenter::totalContactsCount() const
{
    return Int64(service_ ? service_->totalContactsCount() : 0);
}

Int64 ImportAccountDataPresenter::totalMessagesCount() const
{
    return Int64(service_ ? service_->totalMessagesCount() : 0);
}

Int64 ImportAccountDataPresenter::currentContactsCount()
{
    // The delegate clears the flag before it passes the count on, so a binding that reads again on
    // the change signal can send the next request. Equal counts end this cycle: at 40, an answer
    // of 45 signals and leads to another read and request; a second 45 signals nothing.
    if (service_ && !contactsRequestInFlight_) {
        contactsRequestInFlight_ = service_->requestCurrentContactsCount(ImportCountDelegate(this, [this](qint64 count) {
            contactsRequestInFlight_ = false;
            onCurrentContactsCountChanged(count);
        }));
    }
    return Int64(currentContactsCount_);
}

Int64 ImportAccountDataPresenter::currentMessagesCount()
{
    // The same cycle as for contacts, with its own flag, so neither count holds up the other's
    // requests.
    if (service_ && !messagesRequestInFlight_) {
        messagesRequestInFlight_ = service_->requestCurrentMessagesCount(ImportCountDelegate(this, [this](qint64 count) {
            messagesRequestInFlight_ = false;
            onCurrentMessagesCountChanged(count);
        }));
    }
    return Int64(currentMessagesCount_);
}

bool ImportAccountDataPresenter::canImport() const
{
    if (!service_) {
        qCWarning(lcImportAccountDataPresenter).noquote() << "cannot import, no importService!";
        return false;
    }
    // Asked of the service, as state_ cannot tell: it shows ReadyToImport as Unknown.
    return service_->state() == CoreState::ReadyToImport;
}

void ImportAccountDataPresenter::start()
{
    if (service_ && service_->state() == CoreState::ReadyToImport) {
        // state_ is left alone here; it follows when the service reports its new state.
        service_->requestStart();
        return;
    }
    // Nothing to import: the screen moves on.
    setState(ImportFinished);
}

void ImportAccountDataPresenter::abort()
{
    if (service_)
        service_->requestAbort();
}

void ImportAccountDataPresenter::retry()
{
    if (service_)
        service_->requestRetry();
}

void ImportAccountDataPresenter::setCurrentProgress(int p)
{
    if (p == currentProgress_)
        return;
    currentProgress_ = p;
    emit currentProgressChanged(p);
}

void ImportAccountDataPresenter::setState(ImportAccountDataPresenterState st)
{
    if (st == state_)
        return;
    state_ = st;
    emit stateChanged();
}

void ImportAccountDataPresenter::onImportDataStateChanged(CoreApi::ImportAccountDataState state)
{
    switch (state) {
    case CoreState::ConnectingToServer:
        setState(ConnectingToServer);
        break;
    case CoreState::ImportingContacts:
        setState(ImportingContacts);
        setCurrentProgress(0);
        break;
    case CoreState::ImportingMessages:
        setState(ImportingMessages);
        // Each phase has its own percentage, so the value falls back, for example from 100 for
        // contacts to 0 for messages.
        setCurrentProgress(0);
        break;
    case CoreState::ImportFinished:
        setState(ImportFinished);
        break;
    case CoreState::ImportError:
        setState(ErrorState);
        break;
    case CoreState::ReadyToImport:
        setState(Unknown);
        break;
    }
}

void ImportAccountDataPresenter::onPhaseCount(qint64& stored, qlonglong count,
                                              void (ImportAccountDataPresenter::*changed)(qlonglong),
                                              ImportAccountDataPresenterState phase)
{
    // The same count can come from a request and from a signal; the second one changes neither
    // progress nor state.
    if (count == stored)
        return;
    // Stored before the signal, because a binding answers it by reading the property, which
    // returns this value.
    stored = count;
    emit(this->*changed)(count);
    // Percentages: they fit an int.
    setCurrentProgress(int(count));
    // A count moves the screen into its phase even when no state report came before it.
    setState(phase);
}

void ImportAccountDataPresenter::onCurrentContactsCountChanged(qlonglong count)
{
    onPhaseCount(currentContactsCount_, count, &ImportAccountDataPresenter::currentContactsCountChanged,
                 ImportingContacts);
}

void ImportAccountDataPresenter::onCurrentMessagesCountChanged(qlonglong count)
{
    onPhaseCount(currentMessagesCount_, count, &ImportAccountDataPresenter::currentMessagesCountChanged,
                 ImportingMessages);
}
