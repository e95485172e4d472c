/*
 * Builds the desktop client's services, runs them around the event loop and takes them down again.
 * The order of calls is setCore(), initialize(), then exec(), which ends in deinitialize();
 * openUrl() may come at any point. The services come from the makers in Parts, and one without a
 * maker stays null, so pointers are tested before use. While the client runs, the core's start and
 * the account's state decide which screen the UI service shows. Links from outside wait in one
 * queue until the account is ready and authorised.
 */
#include "app/client.h"

#include "applicationsettings.h"
#include "services/applinkservice.h"
#include "clientfeatures.h"
#include "clientproperties.h"
#include "core/controllers/uifacing/importaccountdatamanagergeneratedinterface.h"
#include "core/cryptocontainer/opencontainerresult.h"
#include "core/utils/dcheckmessage.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "repositories/iaudiodevicerepository.h"
#include "repositories/icallrepository.h"
#include "repositories/ifilerepository.h"
#include "repositories/imessagerepository.h"
#include "repositories/lastmessageprovider.h"
#include "serviceregistry.h"
#include "services/accountservice.h"
#include "services/chatservice.h"
#include "services/contactservice.h"
#include "services/containerfileservice.h"
#include "services/containerservice.h"
#include "services/coreservice.h"
#include "services/deviceservice.h"
#include "services/ichatservice.h"
#include "services/importaccountdataservice.h"
#include "services/registrationservice.h"
#include "services/statisticservice.h"
#include "ui/sharehelper.h"
#include "ui/uirepositoryadapters.h"
#include "ui/uiserviceinterface.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>
#include <QUrl>

Q_LOGGING_CATEGORY(lcClient, "app.client")

namespace {

// Not owned. The client built last is the current one, and a destructor clears the pointer only if
// it still points to that client, so an older client going away does not hide a newer one.
Client* clientInstance = nullptr;

constexpr quint16 kImportReadyState = 5;
// The longest deinitialize() waits for file workers, in milliseconds, before it logs a warning and
// goes on.
constexpr int kFileWorkersStopWaitMs = 5000;

// What a link from outside may be: the client's own internal links, web
// links with a host, and local files. Anything else (script and data URLs,
// the product's own scheme) is never handed on.
bool isOpenableOutsideLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("app"))
        return true;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return url.isLocalFile();
}

}  // namespace

Client::Client(QObject* parent)
    : Client(programParts(), parent)
{
}

// The features and properties are children of the client and exist from here on, before setCore()
// connects handlers that use the properties.
Client::Client(Parts parts, QObject* parent)
    : QObject(parent)
    , parts_(std::move(parts))
    , features_(new ClientFeatures(this))
    , properties_(new ClientProperties(this))
{
    clientInstance = this;
}

Client::~Client()
{
    // A client that was never taken down must not leave the registry holding
    // its children.
    removeRepositories();
    ServiceRegistry& registry = ServiceRegistry::instance();
    // The registry is shared by the whole process, so the entry is removed only if it is this
    // client's own service. removeRepositories() does not cover it, so this is done here even
    // after a normal take-down.
    if (deviceService_ && registry.get<DeviceService>().get() == deviceService_)
        registry.remove<DeviceService>();
    if (clientInstance == this)
        clientInstance = nullptr;
    pendingUrls_.clear();
    // The reverse of setCore(): the contact and container services hold the core service and go
    // before it, and the core goes last.
    contactService_.reset();
    containerService_.reset();
    coreService_.reset();
    core_.reset();
}

// A missing maker gives null and is no error. This lets a client be built from only some of its
// parts.
template <class T>
static T* clientMakePart(const Client::Parts::Make<T>& make, Client& client)
{
    return make ? make(client) : nullptr;
}

Client* Client::instance()
{
    return clientInstance;
}

void Client::setCore(std::shared_ptr<CoreApi::ApiGeneratedInterface> core)
{
    // The service is given its copy before core_ takes the pointer by move; the other way round it
    // would get a null core.
    coreService_ = std::make_shared<CoreService>(core);
    core_ = std::move(core);
    // Both hold the core service, so they come with it.
    containerService_.reset(clientMakePart(parts_.makeContainerService, *this));
    contactService_.reset(clientMakePart(parts_.makeContactService, *this));

    CoreService* coreService = coreService_.get();
    // The direct connection runs the handler inside the emit, in the thread that emits. Before
    // initialize() there is no UI service and nothing is shown, but onAccountStateChanged() asks
    // about the version again and shows the update screen then.
    connect(coreService, &CoreService::callbackClientVersionNotSupported, coreService,
            [this] {
                if (uiService_)
                    uiService_->showUpdate();
            },
            Qt::DirectConnection);
    // Whatever the reason, the status set here is not AuthorizationOk, so processPendingUrls()
    // holds links back until onCertificatesUpdated() sets it again.
    connect(coreService, &CoreService::needRepeatAuthorization, this, [this](CoreApi::ReauthorizeReason reason) {
        switch (reason) {
        case CoreApi::ReauthorizeReason::CertificatesExpired:
            properties_->onAuthorizationStatusChanged(ClientProperties::CertificateExpired);
            break;
        case CoreApi::ReauthorizeReason::DeviceSessionRemovedByMe:
            properties_->onAuthorizationStatusChanged(ClientProperties::DeviceSessionRevoked);
            break;
        case CoreApi::ReauthorizeReason::UnknownError:
            properties_->onAuthorizationStatusChanged(ClientProperties::ReAuthorizationRequired);
            break;
        }
    });
    connect(coreService, &CoreService::coreStarted, this, &Client::onCoreStarted);
    connect(coreService, &CoreService::containerDeleted, this, &Client::onContainerDeleted);
}

bool Client::initialize()
{
    if (coreService_)
        coreService_->start();

    // Each maker gets this client and can ask it for the parts made above; those below are still
    // null. A new part therefore belongs after the ones it needs. The container and contact
    // services are already there if setCore() was called.
    uiService_ = clientMakePart(parts_.makeUiService, *this);
    applicationSettings_ = clientMakePart(parts_.makeApplicationSettings, *this);
    accountService_ = clientMakePart(parts_.makeAccountService, *this);
    appLinkService_ = clientMakePart(parts_.makeAppLinkService, *this);
    statisticService_ = clientMakePart(parts_.makeStatisticService, *this);
    chatService_ = clientMakePart(parts_.makeChatService, *this);
    containerFileService_ = clientMakePart(parts_.makeContainerFileService, *this);
    shareHelper_ = clientMakePart(parts_.makeShareHelper, *this);
    deviceService_ = clientMakePart(parts_.makeDeviceService, *this);
    // The devices dialog's model and presenter look it up there.
    ServiceRegistry::instance().add<DeviceService>(deviceService_.data());

    // Each repository finds the ones before it in its constructor.
    ServiceRegistry& registry = ServiceRegistry::instance();
    registry.add<IAudioDeviceRepository>(clientMakePart(parts_.makeAudioDeviceRepository, *this));
    registry.add<ContactRepository>(clientMakePart(parts_.makeContactRepository, *this));
    registry.add<ChatRepository>(clientMakePart(parts_.makeChatRepository, *this));
    registry.add<IFileRepository>(clientMakePart(parts_.makeFileRepository, *this));
    registry.add<ICallRepository>(clientMakePart(parts_.makeCallRepository, *this));
    registry.add<IMessageRepository>(clientMakePart(parts_.makeMessageRepository, *this));
    registry.add<LastMessageProvider>(clientMakePart(parts_.makeLastMessageProvider, *this));
    // The UI layer reads chats, contacts and messages through its own views.
    addUiRepositoryAdapters(registry);
    // Lets removeRepositories() do its work once, though both deinitialize() and the destructor
    // call it.
    repositoriesRegistered_ = true;

    if (accountService_) {
        // Connected before the account service starts below, so a state it reports while starting
        // already reaches the client.
        connect(accountService_, &AccountService::accountStateChanged, this, &Client::onAccountStateChanged);
        connect(accountService_, &AccountService::certificatesUpdated, this, &Client::onCertificatesUpdated);
    }

    // The link, device and sharing helpers are not started.
    if (containerService_)
        containerService_->start();
    if (accountService_)
        accountService_->start();
    if (IContactService* contacts = contactService())
        contacts->start();
    if (IChatService* chats = chatService()) {
        // The chat service follows the exports of attachments.
        if (auto* service = qobject_cast<ChatService*>(chats))
            service->setContainerFileService(containerFileService_);
        // Started after it was given the file service, so it has that from the beginning. A chat
        // service of another class fails the cast and starts without it.
        chats->start();
    }
    if (containerFileService_)
        containerFileService_->start();
    if (uiService_)
        uiService_->start();
    if (statisticService_)
        statisticService_->start();

    if (accountService_) {
        // onCoreStarted() shows no screen when the container opens. The next step begins here: the
        // account service is told to update its state, and onAccountStateChanged() picks the
        // screen from what it reports.
        if (containerService_)
            connect(containerService_.get(), &ContainerService::containerOpened, accountService_,
                    &AccountService::scheduleAccountStateUpdate);
        if (uiService_) {
            connect(uiService_, &UiServiceInterface::userFocusLost, accountService_, &AccountService::onUserFocusLost);
            connect(uiService_, &UiServiceInterface::userLastActionTimeChanged, accountService_,
                    &AccountService::onUserLastActionTimeChanged);
        }
        connect(accountService_, &AccountService::userIdleChanged, properties_,
                &ClientProperties::onAccountUserIdleChanged);
        connect(accountService_, &AccountService::deviceDeletedByUser, this, &Client::onDeviceDeletedByUser);
    }
    if (appLinkService_)
        connect(appLinkService_, &AppLinkService::openSupportChat, this, &Client::onOpenSupportChat);
    // No step above ends in false: a part that is missing is skipped, and so is a missing core
    // service.
    return true;
}

int Client::exec()
{
    const int exitCode = QCoreApplication::exec();
    // Runs once the event loop has ended, with the exit code already kept. A client that never
    // gets to exec() is left to the destructor, which still empties the registry.
    deinitialize();
    return exitCode;
}

void Client::deinitialize()
{
    qCDebug(lcClient) << Q_FUNC_INFO << this;

    // Its workers use the core's files: they end before the core stops.
    if (containerFileService_) {
        // The wait has a limit, so a stuck transfer holds up the exit by five seconds at most at
        // this point.
        containerFileService_->stop();
        if (!containerFileService_->waitForWorkers(kFileWorkersStopWaitMs))
            qCWarning(lcClient) << "deinitialize" << "file transfers still running";
    }
    if (IChatService* chats = chatService())
        chats->stop();
    if (contactService_)
        contactService_->stop();
    if (accountService_)
        accountService_->stop();
    if (containerService_)
        containerService_->stop();
    if (uiService_)
        uiService_->stop();
    if (statisticService_)
        statisticService_->stop();

    // Done after the services have stopped and before the core does, since the registry may still
    // hold an import service that holds the core. The destructor's later call then finds nothing
    // to do.
    removeRepositories();

    // Nothing may call back into a client that is going.
    if (coreService_)
        coreService_->stop(CoreApi::OpResultDelegate());
}

void Client::removeRepositories()
{
    if (!repositoriesRegistered_)
        return;
    repositoriesRegistered_ = false;
    ServiceRegistry& registry = ServiceRegistry::instance();
    // The adapters are views over the repositories, so they leave before what they read from.
    removeUiRepositoryAdapters(registry);
    registry.remove<IAudioDeviceRepository>();
    registry.remove<IFileRepository>();
    registry.remove<ChatRepository>();
    registry.remove<ICallRepository>();
    registry.remove<ContactRepository>();
    registry.remove<IMessageRepository>();
    registry.remove<LastMessageProvider>();
    // It holds the core; the import screen that would remove it is gone.
    registry.remove<ImportAccountDataService>();
}

// Set by setCore(), so it is there before initialize(), unlike the account service below.
ContainerService* Client::containerService() const
{
    return containerService_.get();
}

// Null until initialize() has made it, and afterwards too if the parts have no maker for it.
AccountService* Client::accountService() const
{
    return accountService_;
}

StatisticService* Client::statisticService()
{
    return statisticService_;
}

ContainerFileService* Client::containerFileService() const
{
    return containerFileService_;
}

ShareHelper* Client::shareHelper()
{
    return shareHelper_;
}

DeviceService* Client::deviceService() const
{
    return deviceService_;
}

ApplicationSettings* Client::applicationSettings()
{
    return applicationSettings_;
}

UiServiceInterface* Client::uiService()
{
    return uiService_;
}

AppLinkService* Client::appLinkService()
{
    return appLinkService_;
}

ClientFeatures* Client::features()
{
    return features_;
}

ClientProperties* Client::properties()
{
    return properties_;
}

IContactService* Client::contactService()
{
    return contactService_.get();
}

IChatService* Client::chatService()
{
    return chatService_;
}

// Made and started on the first request, then kept for later ones. If the maker returns null, the
// next call tries again.
RegistrationService* Client::registrationService()
{
    if (!registrationService_ && parts_.makeRegistrationService) {
        registrationService_ = parts_.makeRegistrationService(*this);
        if (registrationService_)
            registrationService_->start();
    }
    return registrationService_;
}

// Common path of the manager getters below, which pass the CoreService method to call and a name
// for the message. The GUI thread is taken to be the one this client lives in.
template <class Manager>
std::shared_ptr<Manager> Client::managerOnGuiThread(std::shared_ptr<Manager> (CoreService::*getter)() const,
                                                    const char* name) const
{
    const bool onGuiThread = QThread::currentThread() == thread();
    DCHECK(onGuiThread) << "Client::" << name << " called off the GUI thread";
    // Tested again beside the DCHECK: where that does not stop the program, a caller on another
    // thread gets an empty pointer. So does a call before setCore(), and callers have to check for
    // it.
    if (!onGuiThread || !coreService_)
        return {};
    return (coreService_.get()->*getter)();
}

std::shared_ptr<CoreApi::AccountsGeneratedInterface> Client::accountsManager() const
{
    return managerOnGuiThread(&CoreService::accountsManager, "accountsManager");
}

std::shared_ptr<CoreApi::CallsGeneratedInterface> Client::callsManager() const
{
    return managerOnGuiThread(&CoreService::callsManager, "callsManager");
}

std::shared_ptr<CoreApi::ChatsGeneratedInterface> Client::chatsManager() const
{
    return managerOnGuiThread(&CoreService::chatsManager, "chatsManager");
}

std::shared_ptr<CoreApi::ContactsGeneratedInterface> Client::contactsManager() const
{
    return managerOnGuiThread(&CoreService::contactsManager, "contactsManager");
}

std::shared_ptr<CoreApi::ContainerGeneratedInterface> Client::containerManager() const
{
    return managerOnGuiThread(&CoreService::containerManager, "containerManager");
}

std::shared_ptr<CoreApi::DevicesGeneratedInterface> Client::devicesManager() const
{
    return managerOnGuiThread(&CoreService::devicesManager, "devicesManager");
}

std::shared_ptr<CoreApi::FilesGeneratedInterface> Client::filesManager() const
{
    return managerOnGuiThread(&CoreService::filesManager, "filesManager");
}

std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> Client::serviceInfoManager() const
{
    return managerOnGuiThread(&CoreService::serviceInfoManager, "serviceInfoManager");
}

void Client::onCoreStarted()
{
    // A started core begins a new session. This ends the silence that onDeviceDeletedByUser()
    // imposed on account states before it had the core restarted.
    sessionDestroyed_ = false;
    if (!containerService_ || !uiService_)
        return;
    // The state is a set of flags, and the order of the tests ranks them. A container that is both
    // created and in need of recreation gets the recreation screen, and no attempt is made to open
    // it.
    const int state = containerService_->containerState();
    if (state & ContainerService::ContainerNeedsRecreation) {
        uiService_->showNeedRecreateContainer();
        return;
    }
    if (!(state & ContainerService::ContainerCreated)) {
        uiService_->showOnboarding();
        return;
    }
    // Already open, so there is no password to try or to ask for.
    if (state & ContainerService::ContainerOpened)
        return;
    // A container whose user chose no password opens without asking.
    containerService_->openContainer(ContainerService::defaultPassword(),
                                     OpenResultDelegate(this, [this](CoreApi::OpenContainerResult result) {
                                         // Success shows nothing here, as the containerOpened
                                         // connection carries on. Any other result, such as when
                                         // the user did choose a password, brings up the screen
                                         // that asks for it.
                                         if (result != CoreApi::OpenContainerResult::Ok && uiService_)
                                             uiService_->showOpenContainer();
                                     }));
}

void Client::onAccountStateChanged(CoreApi::AccountStateResult state)
{
    using State = CoreApi::AccountStateResult;
    // Stands before the early returns, because the contact service has to know whether there is an
    // account even when the screen must not change.
    if (contactService_)
        contactService_->setAccountPresent(state != State::NoAccountPresent);
    // The screen about the destroyed session stays up: states reported while the container is
    // being deleted would otherwise replace it.
    if (sessionDestroyed_)
        return;

    // An unsupported version gets the update screen whatever the account state, and the return
    // leaves waiting links in the queue.
    if (coreService_ && !coreService_->isClientVersionSupported()) {
        if (uiService_)
            uiService_->showUpdate();
        return;
    }

    if (uiService_) {
        switch (state) {
        // An account that is missing or only partly set up goes to the wizard, whichever step it
        // stopped at.
        case State::NoAccountPresent:
        case State::AccountRegistrationInProcess:
        case State::AccountRegistrationIncomplete:
        case State::NeedSetUserName:
            uiService_->showRegistrationWizard();
            break;
        case State::Ready: {
            const auto importManager = coreService_ ? coreService_->importAccountDataManager() : nullptr;
            // An import in this state goes ahead of the main window; without an import manager, or
            // in any other state, the main window opens directly.
            if (importManager && quint16(importManager->currentState()) == kImportReadyState) {
                // Ready can be reported again while the import screen is up. The registry then
                // refuses the second service, which still belongs to this code and is deleted.
                ImportAccountDataService* import = clientMakePart(parts_.makeImportAccountDataService, *this);
                // The import screen removes the one registered; until then it stays.
                if (!ServiceRegistry::instance().add<ImportAccountDataService>(import))
                    delete import;
                uiService_->showImportData();
            } else {
                uiService_->showMainWindow();
            }
            break;
        }
        case State::AccountRepeatAuthorizationInProcess:
            // The main window can be used meanwhile, but with this status links keep waiting.
            properties_->onAuthorizationStatusChanged(ClientProperties::ReAuthorizationRequired);
            uiService_->showMainWindow();
            break;
        case State::NeedRepeatAuthorization:
            // Leaves the current screen as it is; the status is set by the needRepeatAuthorization
            // handler in setCore().
            break;
        }
    }

    // Called after the screen is chosen and for the other states too, as the function does its own
    // check for readiness.
    processPendingUrls();
}

void Client::onCertificatesUpdated()
{
    // Set first, because processPendingUrls() tests this status and would keep the links
    // otherwise.
    properties_->onAuthorizationStatusChanged(ClientProperties::AuthorizationOk);
    // The links held back by the repeated authorisation may go now.
    processPendingUrls();
}

void Client::onContainerDeleted()
{
    // Each shows a message of the signed-out account, over what comes next.
    if (uiService_)
        uiService_->closeAllNotifications();
    // Only the caches are emptied. The repositories stay registered and serve the next account,
    // and one that is not registered is skipped.
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (const auto contacts = registry.get<ContactRepository>())
        contacts->clearCache();
    if (const auto chats = registry.get<ChatRepository>())
        chats->clearCache();
    if (const auto files = registry.get<IFileRepository>())
        files->clearCache();
    if (const auto messages = registry.get<IMessageRepository>())
        messages->clearCache();
    if (const auto lastMessages = registry.get<LastMessageProvider>())
        lastMessages->clearCache();
    if (applicationSettings_)
        applicationSettings_->reset();
}

void Client::onDeviceDeletedByUser()
{
    // Set before the deletion is asked for, so that account states arriving during it do not
    // change the screen. onCoreStarted() clears it after the restart.
    sessionDestroyed_ = true;
    if (uiService_)
        uiService_->showThisSessionDestroyed();
    if (coreService_)
        coreService_->deleteContainerAndRestart();
}

void Client::onOpenSupportChat()
{
    IContactService* contacts = contactService();
    if (!contacts)
        return;
    // The answer comes through the delegate, so nothing may be assumed about the chat when this
    // call returns.
    contacts->requestSupportContactId(ContactResultDelegate(
        this, [this](qint64 contactId, bool success) { onSupportContactIdResolved(contactId, success); }));
}

void Client::onSupportContactIdResolved(qint64 contactId, bool success)
{
    if (!success) {
        qCWarning(lcClient) << Q_FUNC_INFO << "Something went wrong...";
        return;
    }
    // Emits the link service's own signal, so whoever listens there for chats to open treats
    // support like any other contact.
    if (appLinkService_)
        emit appLinkService_->openChatWithContact(Int64(contactId));
}

void Client::openUrl(const QString& url)
{
    const QString text = QUrl::fromUserInput(url).toString();
    // A full queue keeps the older links and drops the new one. The log gets its scheme, not the
    // link itself.
    if (pendingUrls_.size() >= kMaxPendingUrls) {
        qCWarning(lcClient) << "openUrl" << "Too many links waiting; dropped one of scheme"
                            << QUrl(text).scheme();
        return;
    }
    // Links go through the queue even when the account is ready, which keeps them in order; in
    // that case the call below empties it at once.
    pendingUrls_.append(text);
    processPendingUrls();
}

void Client::processPendingUrls()
{
    // Links given before initialize() stop here, as those from the command line do, and wait for
    // the first account state.
    if (pendingUrls_.isEmpty() || !accountService_ || !appLinkService_)
        return;
    // Both are needed: an account can be Ready while its certificates have expired, and its links
    // then wait for onCertificatesUpdated().
    if (accountService_->accountState() != CoreApi::AccountStateResult::Ready
        || properties_->authorizationStatus() != ClientProperties::AuthorizationOk)
        return;
    // The queue is emptied before the loop. If opening a link leads back to openUrl(), the new
    // link goes into a fresh list and not into the one being walked.
    const QStringList urls = std::exchange(pendingUrls_, {});
    for (const QString& text : urls) {
        const QUrl url(text);
        // Checked when the link leaves the queue. A "data:" link is dropped for good, and the
        // links after it still go on.
        if (!isOpenableOutsideLink(url)) {
            qCWarning(lcClient) << "processPendingUrls" << "Dropped a link of scheme" << url.scheme();
            continue;
        }
        // Only links from outside may bring local files in.
        appLinkService_->openOutsideLink(text);
    }
}
