/*
 * Builds the object graph of the client core, starts and stops it, and hands its controllers to
 * the UI. The constructor creates the components without initialising them. That happens in two
 * stages: start() leads to doInitialize() for what works without the container, and an Ok result
 * from opening it leads to initializeContainerDependedComponents() for the rest, ending with
 * sign-in. stop() takes the children down but keeps the objects; the destructor releases them
 * while their threads still run.
 */
#include "core/core/core.h"

#include "core/api/calls/callapi.h"
#include "core/api/calls/group_call_api.h"
#include "core/api/calls/opusgroupcallplayer.h"
#include "core/api/contactsserverapi.h"
#include "core/api/errorsreportsapi.h"
#include "core/api/groupchatserverapi.h"
#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/api/serviceinfoapi.h"
#include "core/components/corethread.h"
#include "core/components/corethreadpool.h"
#include "core/components/platforminterface.h"
#include "core/controllers/callcontroller/callcontroller.h"
#include "core/controllers/statedispatcher.h"
#include "core/controllers/statedispatchercontroller.h"
#include "core/controllers/uifacing/accountscontroller.h"
#include "core/controllers/uifacing/audiorecorderandplayercontroller.h"
#include "core/controllers/uifacing/chatscontroller.h"
#include "core/controllers/uifacing/contactscontroller.h"
#include "core/controllers/uifacing/containermanager.h"
#include "core/controllers/uifacing/devicescontroller.h"
#include "core/controllers/uifacing/filescontroller.h"
#include "core/controllers/uifacing/importaccountdatacontroller.h"
#include "core/controllers/uifacing/serviceinfocontroller.h"
#include "core/controllers/uifacing/settingsencryptedcontroller.h"
#include "core/controllers/uifacing/settingsunencryptedcontroller.h"
#include "core/controllers/uifacing/unencryptedcontactscontroller.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/accountsmodel.h"
#include "core/models/call_model.h"
#include "core/models/chatsmodel.h"
#include "core/models/contactsmodel.h"
#include "core/models/devicesmodel.h"
#include "core/models/serviceinfomodel.h"
#include "core/models/usermessagesmodel.h"
#include "core/models/usermessagesmodelservicemessagehelper.h"
#include "core/network/frontendconnection.h"
#include "core/network/http/messageserviceclient.h"
#include "core/network/networkmanager.h"
#include "core/rtaudio/audioinputoutputwasapi.h"
#include "core/rtaudio/oggopusfile.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/externalstoragemanager.h"
#include "core/storages/localaccountstorage.h"
#include "core/storages/localanalyticsstorage.h"
#include "core/storages/localcachedcertificatesstorage.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "core/storages/localcallsstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/localcontactsunencryptedstorage.h"
#include "core/storages/localmessagesstorage.h"
#include "core/storages/localsettingsstorage.h"
#include "core/storages/pushmessagesstorage.h"
#include "core/storages/settings.h"
#include "core/storages/storagepacker.h"
#include "core/storages/storagerestorer.h"
#include "core/utils/blockingqueuedcall.h"
#include "core/utils/cdebugtools.h"
#include "core/utils/coreconstants.h"
#include "core/utils/logging.h"
#include "core/utils/logsettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QReadLocker>
#include <QSqlDatabase>
#include <QThread>
#include <QWriteLocker>

#include <openssl/rand.h>

#include <atomic>
#include <thread>

Q_LOGGING_CATEGORY(lcCoreRoot, CoreApi::LogCategory::kOther)

namespace {

// Used by wipeFile(): a file is shortened in steps of the cut until no more than the head is left.
// The cut must not exceed the head, or size minus cut could turn negative; as it stands the
// smallest result is 8193 - 4096 = 4097.
constexpr int kCoreWipeHeadBytes = 8192;
constexpr int kCoreWipeCutBytes = 4096;

// A spin lock, 0 when free and 1 when held. It guards the pointer behind coreInstance().
std::atomic<int> coreFactoryLock{0};
std::atomic<bool> coreEditionBannerLogged{false};

// Returns a reference so that callers can fill or empty the pointer in place; they must hold
// coreFactoryLock while doing so.
std::shared_ptr<Core>& coreInstance()
{
    static std::shared_ptr<Core> instance;
    return instance;
}

// The process's core goes with the application object, not at static
// destruction: then its threads still run, the GUI thread can still delete
// what its members handed it with deleteLater, and the connection table of
// Qt Sql still exists. By then main has let go of every desktop object.
void releaseCoreInstance()
{
    // The pointer is moved out under the lock, but the core is destroyed after it is let go.
    // Destruction waits for other threads and would otherwise keep a concurrent create() spinning
    // all that time.
    std::shared_ptr<Core> core;
    {
        while (coreFactoryLock.exchange(1, std::memory_order_acquire) != 0)
            std::this_thread::yield();
        core = std::move(coreInstance());
        coreFactoryLock.store(0, std::memory_order_release);
    }
    core.reset();
    // The event loop has ended by now, so deferred deletions queued for this thread are delivered
    // by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void coreBanner(const QString& objectName, const char* banner)
{
    if (lcCoreRoot().isDebugEnabled())
        qCDebug(lcCoreRoot).noquote() << objectName.toLatin1() << banner;
}

// True for an empty buffer, which needs no bytes. Otherwise RAND_bytes must return 1; on any other
// result the buffer's content must not be taken as random. Its length parameter is an int, which
// the callers respect with at most 8192 bytes.
bool coreRandomFill(QByteArray& buffer)
{
    return buffer.isEmpty()
           || RAND_bytes(reinterpret_cast<unsigned char*>(buffer.data()), static_cast<int>(buffer.size())) == 1;
}

// Drops the core's reference on the member's own thread, so that what it
// owns there (timers, sockets) goes with the thread that made it.
template <typename T>
void coreReleaseOnOwnThread(std::shared_ptr<T>& member)
{
    if (!member)
        return;
    // Moving first leaves the member null before the destructor runs, so nothing reached from
    // there finds the dying object through the core.
    std::shared_ptr<T> doomed = std::move(member);
    QObject* object = doomed.get();
    QThread* thread = object->thread();
    // The detour is needed only for the last reference; with other holders, the reset below merely
    // lowers the count. The thread must be running, or nobody would serve the blocking call, and
    // must not be the current one, which would wait for itself. Resetting inside the lambda is
    // what makes the destructor run over there; the reset below then finds nothing left to do.
    if (thread && thread != QThread::currentThread() && thread->isRunning() && doomed.use_count() == 1)
        invokeBlockingQueued(object, [&doomed] { doomed.reset(); });
    doomed.reset();
}

}  // namespace

// Returns the existing core if there is one; the arguments of such a later call are dropped
// unused. The lock is held during construction, so two threads calling at once get the same
// object, the second after waiting for the first.
std::shared_ptr<Core> Core::create(std::shared_ptr<CoreApi::PlatformInterface> platform,
                                   std::shared_ptr<void> audioFactoryArgument)
{
    if (lcCoreRoot().isDebugEnabled())
        qCDebug(lcCoreRoot) << "create";
    while (coreFactoryLock.exchange(1, std::memory_order_acquire) != 0)
        std::this_thread::yield();
    struct Guard
    {
        // Frees the lock on each way out, also when constructing the core throws.
        ~Guard() { coreFactoryLock.store(0, std::memory_order_release); }
    } guard;

    std::shared_ptr<Core>& instance = coreInstance();
    if (!instance) {
        struct SharedCore : Core
        {
            // Gives make_shared a public two-argument constructor to call, with the name prefix
            // left at its default.
            SharedCore(std::shared_ptr<CoreApi::PlatformInterface> platform, std::shared_ptr<void> argument)
                : Core(std::move(platform), std::move(argument), QString())
            {
            }
        };
        instance = std::make_shared<SharedCore>(std::move(platform), std::move(audioFactoryArgument));
        // Qt runs post routines when the application object is destroyed. Registering inside this
        // branch ties one routine to each core that is made.
        qAddPostRoutine(releaseCoreInstance);
    }
    return instance;
}

Core::Core(std::shared_ptr<CoreApi::PlatformInterface> platform, std::shared_ptr<void> audioFactoryArgument,
           const QString& namePrefix)
    : CoreApi::ApiGeneratedInterface(false)
    , platform_(std::move(platform))
    , audioFactoryArgument_(std::move(audioFactoryArgument))
    , threadPool_(std::make_shared<CoreThreadPool>())
    , namePrefix_(namePrefix)
{
    setLogStreamVerbosity(2);
    logSettings_ = std::make_unique<CoreApi::LogSettings>();
    // Read before the components are built, so that their constructors already log under the
    // stored settings. The platform must not be null, as it is used here unchecked.
    logSettings_->readLogSettings(platform_->logFilePath());
    createComponents();
}

Core::~Core()
{
    // The order matters. Components are taken down while all of them still exist, then released
    // while the pool's threads still run, because coreReleaseOnOwnThread() can destroy an object
    // on its own thread only as long as that thread serves calls. The pool goes after that, and
    // the platform, which many components were given, goes last.
    deInitialize();
    logSettings_.reset();
    releaseMembers();
    threadPool_.reset();
    audioFactoryArgument_.reset();
    platform_.reset();
}

// Creates each component after those it is given. A shared pointer is passed as it stands at that
// moment, so a line moved above one it depends on would hand on null. Nothing is initialised here;
// that is left to the two stages.
void Core::createComponents()
{
    using Pool = CoreThreadPool;
    const std::shared_ptr<CoreThread> execution = threadPool_->getThread(Pool::CoreExecutionThread);
    // Queued calls to the core now run on the execution thread. Direct calls such as start() still
    // run on the thread of their caller.
    moveToThread(execution.get());

    debugTools_ = std::make_unique<CDebugTools>(platform_);
    containerPath_ = platform_->dataRoot() + QStringLiteral("/container.bin");
    const QString unencryptedDbPath = platform_->unencryptedDbPath();
    const QString settingsFilePath = platform_->settingsFilePath();
    const QString profileId = platform_->profileId();
    // Gives the accounts model as its internal interface. It dereferences accountsModel_, so it
    // must not be called above the line that creates the model; contactsModel_ is the first to use
    // it.
    const auto account = [this]() -> std::shared_ptr<CoreApi::AccountModelInternalInterface> {
        return accountsModel_->shared_from_this();
    };

    stateDispatcher_ = std::make_shared<CoreApi::StateDispatcher>(execution);
    stateDispatcher_->setObjectName(namePrefix_ + QStringLiteral("_stateDispatcher"));
    audioInputOutput_ = createAudioInputOutput(audioFactoryArgument_);
    // The voice-file tag readers of the records read through the audio engine.
    installOggOpusFileFactory();
    networkManager_ = std::make_shared<NetworkManager>(execution, platform_);
    frontendConnection_ = std::make_shared<FrontendConnection>(threadPool_->getThread(Pool::ServerConnectionThread),
                                                               networkManager_, stateDispatcher_);
    frontendConnection_->setObjectName(namePrefix_ + QStringLiteral("_frontEnd"));
    cryptoContainer_ = std::make_shared<CoreApi::CryptoContainer>(execution, stateDispatcher_, containerPath_);
    // QSqlDatabase is a handle, and its copies refer to the same connection. The storages below
    // can therefore take it now, before the container is open, and are initialised only once it
    // is.
    const QSqlDatabase containerDb = cryptoContainer_->database();
    externalStorageManager_ = std::make_shared<ExternalStorageManager>(execution, unencryptedDbPath);
    const QSqlDatabase plainDb = externalStorageManager_->database();
    settings_ = std::make_shared<zorvek::settings::Settings>(execution, settingsFilePath, plainDb);
    localSettingsStorage_ = std::make_shared<LocalSettingsStorage>(execution, containerDb);
    chatsLocalStorage_ = std::make_shared<ChatsLocalStorage>(execution, containerDb);
    localAccountStorage_ = std::make_shared<LocalAccountStorage>(execution, containerDb, localSettingsStorage_);
    localCachedRequestsStorage_ = std::make_shared<LocalCachedRequestsStorage>(execution, containerDb);
    localCachedCertificatesStorage_ = std::make_shared<CoreApi::LocalCachedCertificatesStorage>(execution, containerDb);
    localCallsStorage_ = std::make_shared<LocalCallsStorage>(execution, containerDb);
    localContactsStorage_ = std::make_shared<LocalContactsStorage>(execution, containerDb);
    localContactsUnencryptedStorage_ = std::make_shared<zorvek::LocalContactsUnencryptedStorage>(execution, plainDb);
    localAnalyticsStorage_ = std::make_shared<LocalAnalyticsStorage>(execution, plainDb);
    pushMessagesStorage_ = std::make_shared<PushMessagesStorage>(execution, plainDb);
    errorsApi_ = std::make_shared<ErrorsReportsApi>(execution, frontendConnection_, localCachedRequestsStorage_);
    // Takes the bare thread pointer, so the thread has to outlive this storage; the destructor
    // sees to that by resetting the pool after the members.
    localMessagesStorage_ =
        std::make_shared<LocalMessagesStorage>(execution.get(), containerDb, cryptoContainer_, errorsApi_);
    storagePacker_ = std::make_shared<StoragePacker>(execution, containerDb);
    storageRestorer_ = std::make_shared<StorageRestorer>(execution, containerDb);
    accountsModel_ = std::make_shared<AccountsModel>(execution, platform_, localAccountStorage_, localSettingsStorage_,
                                                     frontendConnection_, localCachedCertificatesStorage_,
                                                     chatsLocalStorage_, stateDispatcher_, errorsApi_);
    contactsServerApi_ = std::make_shared<ContactsServerApi>(threadPool_->getThread(Pool::ServerConnectionThread),
                                                             frontendConnection_, localCachedRequestsStorage_);
    contactsModel_ = std::make_shared<ContactsModel>(execution, stateDispatcher_, contactsServerApi_,
                                                     localContactsStorage_, localContactsUnencryptedStorage_,
                                                     account(), localSettingsStorage_, errorsApi_, platform_);
    // The call APIs are the first to ask for the direct-connection thread.
    const std::shared_ptr<CoreThread> directConnection = threadPool_->getThread(Pool::DirectConnectionThread);
    callApi_ = std::make_shared<CallApi>(execution, directConnection, frontendConnection_, account(), stateDispatcher_);
    callApi_->setObjectName(namePrefix_ + QStringLiteral("_CallAPI"));
    groupCallApi_ = std::make_shared<GroupCallApi>(execution, directConnection, frontendConnection_, account(),
                                                   stateDispatcher_, OpusGroupCallPlayer::factory());
    deviceModel_ = std::make_shared<CoreApi::DevicesModel>(execution, platform_, frontendConnection_,
                                                          localSettingsStorage_);
    // Destroyed on its own thread: the core releases it there while that
    // thread runs; a last reference dropped elsewhere meanwhile hands it to
    // that thread's event loop, and one dropped after the thread stopped
    // destroys it at once.
    messageServiceClient_ = std::shared_ptr<CoreApi::ApiV2::MessageServiceClient>(
        new CoreApi::ApiV2::MessageServiceClient(threadPool_->getThread(Pool::MessageServiceClientThread), errorsApi_,
                                                 profileId),
        [](CoreApi::ApiV2::MessageServiceClient* client) {
            // The thread is looked up at deletion time, because whether it still runs then decides
            // between the two ways.
            QThread* const own = client->thread();
            if (own && own != QThread::currentThread() && own->isRunning())
                client->deleteLater();
            else
                delete client;
        });
    serviceInfoApi_ = std::make_shared<ServiceInfoApi>(execution, frontendConnection_);
    groupChatsServerApi_ =
        std::make_shared<GroupChatServerAPI>(execution, frontendConnection_, localCachedRequestsStorage_);
    serviceInfoModel_ = std::make_shared<ServiceInfoModel>(execution, serviceInfoApi_, localSettingsStorage_,
                                                           networkManager_, stateDispatcher_, settings_);
    callModel_ = std::make_shared<CallModel>(execution, stateDispatcher_, callApi_, groupCallApi_, localCallsStorage_,
                                             localSettingsStorage_, audioInputOutput_, serviceInfoApi_);
    callModel_->setObjectName(namePrefix_ + QStringLiteral("_callModel"));
    messageSendReceiverHttpApi_ = std::make_shared<CoreApi::ApiV2::MessageSendReceiveHttpApi>(
        execution, threadPool_->getThread(Pool::CryptoServiceThread),
        threadPool_->getThread(Pool::MessageServiceClientThread), platform_, account(), frontendConnection_,
        localCachedRequestsStorage_, localCachedCertificatesStorage_, cryptoContainer_, serviceInfoApi_,
        stateDispatcher_, messageServiceClient_, QHash<QByteArray, QByteArray>(), errorsApi_);
    // The messages model comes before the chats model: it reaches the chats
    // model through a provider that looks the member up when first asked.
    chatsMessagesModel_ = std::make_shared<UserMessagesModel>(
        execution, messageSendReceiverHttpApi_, localMessagesStorage_, pushMessagesStorage_, contactsModel_,
        cryptoContainer_, account(), stateDispatcher_,
        ChatInfoProvider({}, [this]() -> std::shared_ptr<ChatInfoInterface> { return chatsModel_; }), platform_);
    // The helper gets its storage here and not through the model's constructor, so this line must
    // stay with the creation of the model.
    chatsMessagesModel_->serviceMessages().setSettingsStorage(localSettingsStorage_);
    chatsModel_ = std::make_shared<ChatsModel>(execution, stateDispatcher_, groupChatsServerApi_, chatsMessagesModel_,
                                               chatsLocalStorage_, contactsModel_, localSettingsStorage_,
                                               serviceInfoApi_);
    accountsController_ = std::make_shared<CoreApi::AccountsController>(
        execution, stateDispatcher_, localSettingsStorage_, account(), contactsModel_, accountsModel_, deviceModel_,
        serviceInfoModel_);
    audioRecorderAndPlayerController_ = std::make_shared<AudioRecorderAndPlayerController>(
        execution, audioInputOutput_, cryptoContainer_, stateDispatcher_);
    // The call controller is the first to ask for the UI-interchange thread.
    const std::shared_ptr<CoreThread> uiInterchange = threadPool_->getThread(Pool::UIInterchangeThread);
    callController_ = std::make_shared<CoreApi::CallController>(
        execution, platform_, directConnection, uiInterchange, stateDispatcher_, callModel_, chatsModel_,
        chatsMessagesModel_, contactsModel_, contactsModel_, chatsModel_, networkManager_);
    callController_->setObjectName(namePrefix_ + QStringLiteral("_callController"));
    chatsController_ = std::make_shared<CoreApi::ChatsController>(
        execution, platform_, account(), contactsModel_, contactsModel_, chatsModel_, chatsMessagesModel_,
        cryptoContainer_, callModel_, storagePacker_, storageRestorer_, stateDispatcher_);
    contactsController_ = std::make_shared<CoreApi::ContactsController>(execution, uiInterchange, account(),
                                                                        contactsModel_);
    containerManager_ = std::make_shared<CoreApi::ContainerManager>(execution, cryptoContainer_, serviceInfoModel_,
                                                                    platform_, settings_, stateDispatcher_,
                                                                    containerPath_);
    devicesController_ = std::make_shared<CoreApi::DevicesController>(execution, deviceModel_);
    filesController_ = std::make_shared<CoreApi::FilesController>(execution, cryptoContainer_, chatsMessagesModel_);
    serviceInfoController_ =
        std::make_shared<ServiceInfoController>(execution, cryptoContainer_, serviceInfoModel_, stateDispatcher_);
    settingsEncryptedController_ = std::make_shared<SettingsEncryptedController>(execution, localSettingsStorage_);
    settingsUnencryptedController_ = std::make_shared<SettingsUnencryptedController>(execution, settings_);
    unencryptedContactsController_ =
        std::make_shared<zorvek::UnencryptedContactsController>(execution, localContactsUnencryptedStorage_);
    statesManager_ = std::make_shared<CoreApi::StateDispatcherController>(execution, stateDispatcher_);
    importAccountDataManager_ = std::make_shared<CoreApi::ImportAccountDataController>(
        execution, stateDispatcher_, localSettingsStorage_, contactsModel_, messageSendReceiverHttpApi_, chatsModel_);

    // A direct connection runs the slot inside the emit, on the emitting thread. The components
    // behind the container are thus initialised before the signal reaches any slot connected after
    // this one.
    QObject::connect(cryptoContainer_.get(), &CoreApi::CryptoContainerInterface::callbackOpenContainerResult, this,
                     &Core::onCryptoContainerOpenResult, Qt::DirectConnection);
}

// Drops the core's references roughly from the controllers down to storages and network. Ownership
// is shared, so a reset here is not always the end of an object: stateDispatcher_ goes before
// serviceInfoController_, which holds its own pointer to it and keeps it alive. A new member
// belongs ahead of what it uses, so that the last reference is dropped here and the destructor
// runs on the right thread.
void Core::releaseMembers()
{
    coreReleaseOnOwnThread(importAccountDataManager_);
    debugTools_.reset();
    coreReleaseOnOwnThread(audioRecorderAndPlayerController_);
    coreReleaseOnOwnThread(unencryptedContactsController_);
    coreReleaseOnOwnThread(filesController_);
    coreReleaseOnOwnThread(settingsUnencryptedController_);
    coreReleaseOnOwnThread(settingsEncryptedController_);
    coreReleaseOnOwnThread(callController_);
    coreReleaseOnOwnThread(devicesController_);
    coreReleaseOnOwnThread(chatsController_);
    coreReleaseOnOwnThread(storageRestorer_);
    coreReleaseOnOwnThread(storagePacker_);
    coreReleaseOnOwnThread(callModel_);
    coreReleaseOnOwnThread(localCallsStorage_);
    coreReleaseOnOwnThread(groupCallApi_);
    coreReleaseOnOwnThread(callApi_);
    audioInputOutput_.reset();
    coreReleaseOnOwnThread(chatsModel_);
    coreReleaseOnOwnThread(chatsLocalStorage_);
    coreReleaseOnOwnThread(chatsMessagesModel_);
    coreReleaseOnOwnThread(localMessagesStorage_);
    coreReleaseOnOwnThread(messageSendReceiverHttpApi_);
    coreReleaseOnOwnThread(messageServiceClient_);
    coreReleaseOnOwnThread(localCachedCertificatesStorage_);
    coreReleaseOnOwnThread(groupChatsServerApi_);
    coreReleaseOnOwnThread(contactsController_);
    coreReleaseOnOwnThread(stateDispatcher_);
    coreReleaseOnOwnThread(statesManager_);
    coreReleaseOnOwnThread(containerManager_);
    coreReleaseOnOwnThread(serviceInfoController_);
    coreReleaseOnOwnThread(settings_);
    coreReleaseOnOwnThread(accountsController_);
    coreReleaseOnOwnThread(errorsApi_);
    coreReleaseOnOwnThread(serviceInfoApi_);
    coreReleaseOnOwnThread(serviceInfoModel_);
    coreReleaseOnOwnThread(deviceModel_);
    coreReleaseOnOwnThread(contactsModel_);
    coreReleaseOnOwnThread(accountsModel_);
    coreReleaseOnOwnThread(localAccountStorage_);
    coreReleaseOnOwnThread(localSettingsStorage_);
    coreReleaseOnOwnThread(pushMessagesStorage_);
    coreReleaseOnOwnThread(localAnalyticsStorage_);
    coreReleaseOnOwnThread(localContactsUnencryptedStorage_);
    coreReleaseOnOwnThread(localContactsStorage_);
    coreReleaseOnOwnThread(contactsServerApi_);
    coreReleaseOnOwnThread(localCachedRequestsStorage_);
    coreReleaseOnOwnThread(frontendConnection_);
    coreReleaseOnOwnThread(cryptoContainer_);
    coreReleaseOnOwnThread(networkManager_);
    // The named connection of the unencrypted database outlives its manager;
    // a later core of the same profile in this process makes it anew. The
    // process's own core goes at exit, after Qt's connection table.
    const QString plainConnection =
        externalStorageManager_ ? externalStorageManager_->database().connectionName() : QString();
    coreReleaseOnOwnThread(externalStorageManager_);
    // Only the name was kept, since Qt expects no QSqlDatabase handle of a connection to be in use
    // when it is removed. Without an application object the connection is left alone.
    if (!plainConnection.isEmpty() && QCoreApplication::instance())
        QSqlDatabase::removeDatabase(plainConnection);
}

// The parameter is unnamed because the WASAPI engine is created without it.
std::shared_ptr<AudioInputOutputInterface> Core::createAudioInputOutput(std::shared_ptr<void>)
{
    return CoreApi::AudioInputOutputWasapi::create();
}

// Initialises one child and, if that worked, notes its name under the order key. A failure is
// logged with the phase and the member name and leaves no record. The core passes 0 for the
// children of doInitialize() and for messageServiceClient_, and 1 for the others behind the
// container. The mutex covers the record only, not the initialisation.
bool Core::initializeNamedChild(int orderKey, const char* memberName, const char* phase,
                                std::shared_ptr<CoreComponent> child)
{
    if (!initializeChild(orderKey, std::move(child))) {
        qDebug() << phase << "Unable to initialize" << memberName;
        return false;
    }
    QMutexLocker locker(&recordedMutex_);
    recorded_[orderKey].append(QString::fromLatin1(memberName));
    return true;
}

QStringList Core::recordedChildren(int orderKey) const
{
    QMutexLocker locker(&recordedMutex_);
    // An order key without a record gives an empty list and adds no entry.
    return recorded_.value(orderKey);
}

// Initialises what must work before the container is open. Storages precede their users:
// settingsUnencryptedController_ refuses to start unless settings_ is ready, and
// unencryptedContactsController_ asks the same of localContactsUnencryptedStorage_. A child that
// fails does not stop the ones after it, and the result returned is that of the base class.
bool Core::doInitialize()
{
    static const char* const phase = "doInitialize";
    initializeNamedChild(0, "stateDispatcher_", phase, stateDispatcher_);
    initializeNamedChild(0, "networkManager_", phase, networkManager_);
    initializeNamedChild(0, "cryptoContainer_", phase, cryptoContainer_);
    initializeNamedChild(0, "externalStorageManager_", phase, externalStorageManager_);
    initializeNamedChild(0, "localContactsUnencryptedStorage_", phase, localContactsUnencryptedStorage_);
    initializeNamedChild(0, "localAnalyticsStorage_", phase, localAnalyticsStorage_);
    initializeNamedChild(0, "pushMessagesStorage_", phase, pushMessagesStorage_);
    initializeNamedChild(0, "settings_", phase, settings_);
    initializeNamedChild(0, "serviceInfoModel_", phase, serviceInfoModel_);
    initializeNamedChild(0, "settingsUnencryptedController_", phase, settingsUnencryptedController_);
    initializeNamedChild(0, "unencryptedContactsController_", phase, unencryptedContactsController_);
    initializeNamedChild(0, "containerManager_", phase, containerManager_);
    initializeNamedChild(0, "statesManager_", phase, statesManager_);
    return CoreApi::ApiGeneratedInterface::doInitialize();
}

void Core::doDeinitialize()
{
    {
        // Names are appended on each initialisation, so without this a second start would list
        // every child twice.
        QMutexLocker locker(&recordedMutex_);
        recorded_.clear();
    }
    CoreApi::ApiGeneratedInterface::doDeinitialize();
}

void Core::onCryptoContainerOpenResult(CoreApi::OpenContainerResult result)
{
    // With any other result the components behind the container stay uninitialised, and a later Ok
    // can still bring them up.
    if (result == CoreApi::OpenContainerResult::Ok)
        initializeContainerDependedComponents();
}

// Second stage, run each time the container reports that it was opened. Connection and storages
// come first, then APIs and models, then the controllers on top. One dependency is checked in
// SettingsEncryptedController itself, which fails unless localSettingsStorage_ was initialised
// earlier. As in the first stage, a failing child is logged and the rest go on.
bool Core::initializeContainerDependedComponents()
{
    static const char* const phase = "initializeContainerDependedComponents";
    initializeNamedChild(1, "frontendConnection_", phase, frontendConnection_);
    initializeNamedChild(0, "messageServiceClient_", phase, messageServiceClient_);
    initializeNamedChild(1, "chatsLocalStorage_", phase, chatsLocalStorage_);
    initializeNamedChild(1, "localAccountStorage_", phase, localAccountStorage_);
    initializeNamedChild(1, "localCachedRequestsStorage_", phase, localCachedRequestsStorage_);
    initializeNamedChild(1, "localCachedCertificatesStorage_", phase, localCachedCertificatesStorage_);
    initializeNamedChild(1, "localCallsStorage_", phase, localCallsStorage_);
    initializeNamedChild(1, "localContactsStorage_", phase, localContactsStorage_);
    initializeNamedChild(1, "errorsApi_", phase, errorsApi_);
    initializeNamedChild(1, "localMessagesStorage_", phase, localMessagesStorage_);
    initializeNamedChild(1, "localSettingsStorage_", phase, localSettingsStorage_);
    initializeNamedChild(1, "storagePacker_", phase, storagePacker_);
    initializeNamedChild(1, "storageRestorer_", phase, storageRestorer_);
    initializeNamedChild(1, "accountsModel_", phase, accountsModel_);
    initializeNamedChild(1, "contactsServerApi_", phase, contactsServerApi_);
    initializeNamedChild(1, "callApi_", phase, callApi_);
    initializeNamedChild(1, "groupCallApi_", phase, groupCallApi_);
    initializeNamedChild(1, "contactsModel_", phase, contactsModel_);
    initializeNamedChild(1, "callModel_", phase, callModel_);
    initializeNamedChild(1, "deviceModel_", phase, deviceModel_);
    initializeNamedChild(1, "serviceInfoApi_", phase, serviceInfoApi_);
    initializeNamedChild(1, "groupChatsServerApi_", phase, groupChatsServerApi_);
    initializeNamedChild(1, "messageSendReceiverHttpApi_", phase, messageSendReceiverHttpApi_);
    initializeNamedChild(1, "chatsMessagesModel_", phase, chatsMessagesModel_);
    initializeNamedChild(1, "chatsModel_", phase, chatsModel_);
    initializeNamedChild(1, "accountsController_", phase, accountsController_);
    initializeNamedChild(1, "audioRecorderAndPlayerController_", phase, audioRecorderAndPlayerController_);
    initializeNamedChild(1, "callController_", phase, callController_);
    initializeNamedChild(1, "chatsController_", phase, chatsController_);
    initializeNamedChild(1, "contactsController_", phase, contactsController_);
    initializeNamedChild(1, "devicesController_", phase, devicesController_);
    initializeNamedChild(1, "filesController_", phase, filesController_);
    initializeNamedChild(1, "serviceInfoController_", phase, serviceInfoController_);
    initializeNamedChild(1, "settingsEncryptedController_", phase, settingsEncryptedController_);
    initializeNamedChild(1, "importAccountDataManager_", phase, importAccountDataManager_);

    // Both steps work on models initialised above, so they have to stay at the end. Stored push
    // messages are handed over before the sign-in is begun.
    processStoredPushMessages();
    signInAgainWithStoredAccount();
    return true;
}

void Core::processStoredPushMessages()
{
    if (chatsMessagesModel_)
        chatsMessagesModel_->processStoredPushMessages();
}

void Core::signInAgainWithStoredAccount() { accountsModel_->signInAgainWithCertificate(); }

void Core::start() { start(CoreApi::OpResultDelegate()); }

// Holds the write lock from the first state change to the last, so a start and a stop from
// different threads run one after the other. On success the started state is set before the
// delegate is called; on failure the delegate is called before the stopped state is set. Either
// way this happens before the lock is let go.
void Core::start(CoreApi::OpResultDelegate delegate)
{
    coreBanner(objectName(), "#################### Start core #######################");
    // The exchange returns the previous value, so just the first start in the process logs this
    // line, whichever core it belongs to.
    if (!coreEditionBannerLogged.exchange(true))
        coreBanner(objectName(), "################### Zorvek edition ####################");

    QWriteLocker locker(&startStopLock_);
    stateDispatcher_->setCoreIsStartingState();
    if (initialize()) {
        // Set before the state change, so that a listener told of the started core already gets
        // true from isStarted().
        started_ = true;
        coreBanner(objectName(), "#################### Core Started #######################");
        stateDispatcher_->setCoreStartedState();
        delegate(CoreApi::OpResult::Ok);
    } else {
        delegate(CoreApi::OpResult::Fail);
        stateDispatcher_->setCoreStoppedState();
    }
}

bool Core::isStarted() { return started_; }

// The flag falls before the components are taken down, so isStarted() is false for the whole
// teardown. The objects themselves stay, which lets start() be called again and lets
// wipeDataFiles() ask containerManager_ for its path afterwards. The outcome reported is Ok in
// each case, also for a core that was not running.
void Core::stop(CoreApi::OpResultDelegate delegate)
{
    QWriteLocker locker(&startStopLock_);
    stateDispatcher_->setCoreIsStoppingState();
    coreBanner(objectName(), "#################### Stop core #######################");
    started_ = false;
    deInitialize();
    coreBanner(objectName(), "#################### Core stopped #######################");
    stateDispatcher_->setCoreStoppedState();
    delegate(CoreApi::OpResult::Ok);
}

void Core::deleteContainer(CoreApi::OpResultDelegate delegate)
{
    // stop() gets an empty delegate, so the caller hears one result, that of the wipe. The stop
    // must come first because wipeDataFiles() fails while started_ is set.
    stop(CoreApi::OpResultDelegate());
    wipeDataFiles(0, std::move(delegate));
}

void Core::wipeDataFiles(int mode, CoreApi::OpResultDelegate delegate)
{
    if (started_) {
        delegate(CoreApi::OpResult::Fail);
        return;
    }
    // The paths are collected anew on each call. An empty one makes the whole result Fail, whereas
    // a file that does not exist counts as done.
    const QStringList paths{platform_->legacyContainerPath(), containerManager_->containerPath(),
                            platform_->unencryptedDbPath(), platform_->logFilePath(), platform_->settingsFilePath()};
    bool ok = true;
    // wipeFile() stands on the left of && so that it runs for each path. Written the other way
    // round, the first failure would skip all files after it.
    for (const QString& path : paths)
        ok = wipeFile(path, mode) && ok;
    delegate(ok ? CoreApi::OpResult::Ok : CoreApi::OpResult::Fail);
}

// Overwrites the beginning of a file with random bytes, empties it and removes it. Modes 1 and 2
// first shorten a long file from its end, and onCut, if given, hears the new size after each cut.
// An empty path or a file that cannot be opened for writing gives false; a missing file gives
// true, as there is nothing to do.
bool Core::wipeFile(const QString& path, int mode, const std::function<void(qint64)>& onCut)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // A link is removed itself; what it points to stays untouched.
    if (info.isSymLink())
        return QFile::remove(path);
    if (!info.exists())
        return true;

    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    if (mode == 1 || mode == 2) {
        // A file of 20000 bytes shrinks to 15904, 11808 and then 7712, where the loop ends because
        // that is no longer above 8192. A file of 8192 bytes or less is not cut at all.
        while (file.size() > kCoreWipeHeadBytes) {
            if (mode == 2) {
                // Mode 2 fills the last 4096 bytes with random data and flushes them before they
                // are cut off. If any of these steps fails, the file is emptied and removed at
                // once and the caller gets false.
                QByteArray tail(kCoreWipeCutBytes, '\0');
                const bool written = coreRandomFill(tail) && file.seek(file.size() - kCoreWipeCutBytes)
                                     && file.write(tail) == tail.size() && file.flush();
                if (!written) {
                    file.resize(0);
                    file.close();
                    QFile::remove(path);
                    return false;
                }
            }
            file.resize(file.size() - kCoreWipeCutBytes);
            if (onCut)
                onCut(file.size());
        }
    }
    // Covers what is left, up to 8192 bytes: all 7712 in the example above, but in mode 0 just the
    // first 8192 of a longer file. An empty file gives an empty buffer, for which each step
    // succeeds.
    QByteArray head(static_cast<int>(qMin<qint64>(file.size(), kCoreWipeHeadBytes)), '\0');
    const bool written =
        coreRandomFill(head) && file.seek(0) && file.write(head) == head.size() && file.flush();
    // Emptied before the removal, so that a file which cannot be removed is left without content.
    file.resize(0);
    file.close();
    QFile::remove(path);
    return written;
}

// The getters from here on return a controller as its UI-facing interface, through handleTo except
// in callsManager(). The controllers exist from the constructor on, so receiving one does not mean
// that it is initialised; those of the second stage are not before the container has been opened.
std::shared_ptr<CoreApi::ContainerGeneratedInterface> Core::containerManager()
{
    return handleTo<CoreApi::ContainerGeneratedInterface>(containerManager_);
}
std::shared_ptr<CoreApi::StatesGeneratedInterface> Core::statesManager()
{
    return handleTo<CoreApi::StatesGeneratedInterface>(statesManager_);
}
std::shared_ptr<CoreApi::ImportAccountDataManagerGeneratedInterface> Core::importAccountDataManager()
{
    return handleTo<CoreApi::ImportAccountDataManagerGeneratedInterface>(importAccountDataManager_);
}
std::shared_ptr<CoreApi::AccountsGeneratedInterface> Core::accountsManager()
{
    return handleTo<CoreApi::AccountsGeneratedInterface>(accountsController_);
}
std::shared_ptr<CoreApi::DevicesGeneratedInterface> Core::devicesManager()
{
    return handleTo<CoreApi::DevicesGeneratedInterface>(devicesController_);
}
std::shared_ptr<CoreApi::ContactsGeneratedInterface> Core::contactsManager()
{
    return handleTo<CoreApi::ContactsGeneratedInterface>(contactsController_);
}
std::shared_ptr<CoreApi::ChatsGeneratedInterface> Core::chatsManager()
{
    return handleTo<CoreApi::ChatsGeneratedInterface>(chatsController_);
}
std::shared_ptr<CoreApi::FilesGeneratedInterface> Core::filesManager()
{
    return handleTo<CoreApi::FilesGeneratedInterface>(filesController_);
}
std::shared_ptr<CoreApi::SettingsUnencryptedGeneratedInterface> Core::settingsUnencryptedManager()
{
    return handleTo<CoreApi::SettingsUnencryptedGeneratedInterface>(settingsUnencryptedController_);
}
std::shared_ptr<CoreApi::SettingsEncryptedGeneratedInterface> Core::settingsEncryptedManager()
{
    return handleTo<CoreApi::SettingsEncryptedGeneratedInterface>(settingsEncryptedController_);
}
// Calls are not built yet.
std::shared_ptr<CoreApi::CallsGeneratedInterface> Core::callsManager() { return callController_; }
std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> Core::serviceInfoManager()
{
    return handleTo<CoreApi::ServiceInfoGeneratedInterface>(serviceInfoController_);
}
std::shared_ptr<CoreApi::UnencryptedContactsStorageGeneratedInterface> Core::unencryptedContactsManager()
{
    return handleTo<CoreApi::UnencryptedContactsStorageGeneratedInterface>(unencryptedContactsController_);
}
std::shared_ptr<CoreApi::AudioRecorderAndPlayerGeneratedInterface> Core::audioRecorderAndPlayerManager()
{
    return handleTo<CoreApi::AudioRecorderAndPlayerGeneratedInterface>(audioRecorderAndPlayerController_);
}

// The log calls go straight to logSettings_, which lives from the constructor to the destructor,
// so they work whether or not the core is started.
void Core::setLogCategoryStates(const QList<qint8>& states) { logSettings_->setLogCategoryStates(states); }
QList<qint8> Core::logCategoryStates() { return logSettings_->logCategoryStates(); }
QStringList Core::logAreas() { return CoreApi::LogSettings::logAreas(); }
void Core::setLogFilterRules(const QString& rules) { logSettings_->setLogFilterRules(rules); }
void Core::setLogsCount(qint8 count) { logSettings_->setLogsCount(count); }

// Reads a log as text, or gives a null string if the file cannot be opened. Number 0 is the log
// path itself and any other number is appended to it, so 2 reads the path ending in "2".
QString Core::readLogFile(qint8 fileNumber, qint64 byteLimit)
{
    QString path = platform_->logFilePath();
    if (fileNumber != 0)
        path += QString::number(fileNumber);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // Keeps the end of the file, where the newest lines are: with 1000 bytes and a limit of 300,
    // reading starts at 700. A limit of 0 gives nothing, and a negative one skips the seek and
    // reads everything.
    if (byteLimit >= 0 && file.size() > byteLimit)
        file.seek(file.size() - byteLimit);
    const QByteArray bytes = file.readAll();
    file.close();
    return QString::fromUtf8(bytes);
}
