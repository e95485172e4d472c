/*
 * Sets up the message API and ties it to its two crypto tasks. The constructor takes over the
 * collaborators, registers the signal types, prepares the transfer directories and only then
 * creates the encryptor and decryptor, whose results return as queued calls on this object's
 * thread. The remaining members parse endpoint URLs, hand names to the tasks, report readiness and
 * server time, and drop chats or history requests that are no longer wanted. Several of them allow
 * for a connection or queue that is absent.
 */
#include "core/api/messages/messagesendreceivehttpapi.h"

#include "core/api/messages/crypto/messagedecryptortask.h"
#include "core/api/messages/crypto/messageencryptortask.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/records/filefordeviceex2.h"
#include "core/api/messages/targetcall.h"
#include "core/components/platforminterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/network/getchatmessagesrawresult.h"
#include "core/network/http/getmessagesresultdata.h"
#include "core/network/http/messageserviceclientinterface.h"
#include "core/network/http/preparefileuploaddata.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/utils/coreconstants.h"
#include "core/utils/dcheckmessage.h"
#include "core/utils/directoryremover.h"
#include "core/utils/threadsanitizer.h"
#include "core/utils/privatefiles.h"

#include <QDir>
#include <QLoggingCategory>
#include <QMap>
#include <QPair>
#include <QThread>
#include <QTimer>
#include <QUrl>


Q_LOGGING_CATEGORY(lcMessageApi, CoreApi::LogCategory::kMesgsAp)

namespace CoreApi {
namespace ApiV2 {

namespace {

// Every type the signals and queued calls of the API carry, under the names
// its users connect with.
void registerMessageApiMetaTypes()
{
    using Api = MessageSendReceiverApiInterface;
    // One type is registered under several names because a lookup by name compares text: a
    // signature written with the short name does not find the qualified one.
    qRegisterMetaType<Api::OperationType>("MessageSendReceiverApiInterface::OperationType");
    qRegisterMetaType<Api::OperationType>("OperationType");
    qRegisterMetaType<Api::Result>("MessageSendReceiverApiInterface::Result");
    qRegisterMetaType<Api::Result>("Result");
    qRegisterMetaType<DownloadedMessage>("DownloadedMessage");
    qRegisterMetaType<DownloadedMessage>("CoreApi::ApiV2::DownloadedMessage");
    qRegisterMetaType<QList<FileForDeviceEx2>>("QList<FileForDeviceEx2>");
    qRegisterMetaType<FileForDeviceEx2>("FileForDeviceEx2");
    qRegisterMetaType<QList<MessageStatusV2>>("QList<MessageStatusV2>");
    qRegisterMetaType<MessageMetaInfo>("MessageMetaInfo");
    qRegisterMetaType<MessageMetaInfo>("CoreApi::ApiV2::MessageMetaInfo");
    qRegisterMetaType<MessageDestinationInfo>("MessageDestinationInfo");
    qRegisterMetaType<MessageDestinationInfo>("CoreApi::ApiV2::MessageDestinationInfo");
    qRegisterMetaType<MessageDownloadAttributes>("MessageDownloadAttributes");
    qRegisterMetaType<std::shared_ptr<PendingUpload>>("std::shared_ptr<PendingUpload>");
    qRegisterMetaType<Api::Result>("MessageSendReceiverApiInterface::Result");
    qRegisterMetaType<std::shared_ptr<FileForDeviceExInternal2>>("std::shared_ptr<FileForDeviceExInternal2>");
    qRegisterMetaType<ParseResult>("ParseResult");
    qRegisterMetaType<QHash<QByteArray, QByteArray>>("QHash<QByteArray,QByteArray>");
    qRegisterMetaType<QList<QPair<quint32, QByteArray>>>("QList<QPair<quint32,QByteArray>>");
    qRegisterMetaType<FileForDeviceEx2>("CoreApi::ApiV2::FileForDeviceEx2");
    qRegisterMetaType<QList<FileForDeviceEx2>>("QList<CoreApi::ApiV2::FileForDeviceEx2>");
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    qRegisterMetaType<GetChatMessagesRawResult>("GetChatMessagesRawResult");
    qRegisterMetaType<Api::ChatMessagesApiResult>(
        "CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult");
    qRegisterMetaType<QList<DownloadedMessage>>("QList<DownloadedMessage>");
    qRegisterMetaType<Api::ChatMessagesApiResult>("ChatMessagesApiResult");
    qRegisterMetaType<ChatChangesInfo>("ChatChangesInfo");
    qRegisterMetaType<QList<ChatChangesInfo>>("QList<ChatChangesInfo>");
    qRegisterMetaType<QList<ChatChangesInfo>>("QList<CoreApi::ApiV2::ChatChangesInfo>");
    qRegisterMetaType<GetChatMessagesRawResult::MessageData>("GetChatMessagesRawResult::MessageData");
    qRegisterMetaType<ReadPointerData>("ReadPointerData");
    qRegisterMetaType<GetMessagesResultList>("QList<std::shared_ptr<GetMessagesResultData> >");
    qRegisterMetaType<QList<std::shared_ptr<DownloadedMessage>>>("QList<std::shared_ptr<DownloadedMessage> >");
    qRegisterMetaType<PrepareFileUploadData>("PrepareFileUploadData");
    // The registered name need not be the C++ spelling: here a std::optional is found under the
    // std::experimental::optional name, so a signature has to use that text.
    qRegisterMetaType<std::optional<QList<Messenger::ChatUserInfoData>>>(
        "std::experimental::optional<QList<Messenger::ChatUserInfoData> >");
    qRegisterMetaType<QHash<qint64, QByteArray>>("QHash<qint64,QByteArray>");

    // The remaining types of the signals, under their own names.
    qRegisterMetaType<Api::PreviewForUrlResult>();
    qRegisterMetaType<Api::IVResult>();
    qRegisterMetaType<Api::MiniBubbleResult>();
    qRegisterMetaType<MessageDeliveryStatus>();
    qRegisterMetaType<IVUrlInfo>();
    qRegisterMetaType<std::shared_ptr<DownloadedMessage>>();
    qRegisterMetaType<QList<qint64>>("QList<qint64>");
}

// A plain delete would run the destructor on whichever thread drops the last reference, possibly
// while a slot is working on the crypto thread. With deleteLater the deletion is an event of the
// task's own thread and waits until the running slot has returned to the event loop.
template <typename Task>
std::shared_ptr<Task> makeCryptoTask(Task* task)
{
    // Released from any thread, destroyed on the crypto thread; the task's
    // destructor acquires what the release hands over.
    return std::shared_ptr<Task>(task, [](Task* released) {
        // Has to come before deleteLater: once the deletion is posted, the other thread may
        // destroy the task at any moment, so the pointer must not be used after that.
        tsanRelease(released);
        released->deleteLater();
    });
}

}  // namespace

MessageSendReceiveHttpApi::MessageSendReceiveHttpApi(
    std::shared_ptr<QThread> ownThread, std::shared_ptr<QThread> cryptoThread,
    std::shared_ptr<QThread> messageServiceThread, std::shared_ptr<PlatformInterface> platform,
    std::shared_ptr<AccountModelInternalInterface> account,
    std::shared_ptr<FrontendConnectionInterface> frontendConnection,
    const std::shared_ptr<LocalCachedRequestsStorageInterface>& cachedRequestsStorage,
    const std::shared_ptr<LocalCachedCertificatesStorageInterface>& cachedCertificatesStorage,
    std::shared_ptr<CryptoContainer> cryptoContainer, std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi,
    std::shared_ptr<StateDispatcherInterface> stateDispatcher,
    std::shared_ptr<MessageServiceClientInterface> messageServiceClient, QHash<QByteArray, QByteArray> constructionKeys,
    std::shared_ptr<ErrorsReportsApiInterface> errorsReportsApi)
    : MessageSendReceiverApiInterface(true)
    , platform_(std::move(platform))
    , account_(std::move(account))
    , frontendConnection_(std::move(frontendConnection))
    , cachedRequestsStorage_(cachedRequestsStorage)
    , cachedCertificatesStorage_(cachedCertificatesStorage)
    , cryptoContainer_(std::move(cryptoContainer))
    , serviceInfoApi_(std::move(serviceInfoApi))
    , stateDispatcher_(std::move(stateDispatcher))
    , messageServiceClient_(std::move(messageServiceClient))
    , errorsReportsApi_(std::move(errorsReportsApi))
    , modifiedChatsTimestamp_(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))
    , localTimestamp_(QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime))
    , constructionKeys_(std::move(constructionKeys))
{
    // The threads are only handed on: a component that kept them would keep
    // them past the core's stop.
    Q_UNUSED(messageServiceThread)
    if (ownThread)
        moveToThread(ownThread.get());
    // From here on the object may already belong to ownThread while the constructor still runs on
    // the caller's thread. The types are registered before the connections below because queued
    // delivery needs their meta-types.
    registerMessageApiMetaTypes();
    // Must precede the decryptor task, which takes its three directory strings by value; created
    // earlier, it would keep empty paths.
    buildTransferDirectories();

    // The task gets no parent, since its constructor moves it to the crypto thread and Qt does not
    // move a child object.
    encryptorTask_ = makeCryptoTask(new MessageEncryptorTask(cryptoThread, cryptoContainer_));
    // Queued explicitly: the signal is emitted on the crypto thread, while the slot touches this
    // object's state and has to run on its thread. It stays queued even if both threads are the
    // same.
    connect(encryptorTask_.get(), &MessageEncryptorTask::callbackSplitResult, this,
            &MessageSendReceiveHttpApi::onSplitResult, Qt::QueuedConnection);
    connect(encryptorTask_.get(), &MessageEncryptorTask::reencryptFinished, this,
            &MessageSendReceiveHttpApi::onReencryptFinished, Qt::QueuedConnection);

    // Matched by position: the uploads directory becomes the task's spare directory, downloads its
    // blocks base and the work directory its container base. All three are strings, so the
    // compiler would not notice a swap.
    decryptorTask_ = makeCryptoTask(new MessageDecryptorTask(cryptoThread, cryptoContainer_, uploadsDirectory_,
                                                             downloadsDirectory_, workDirectory_,
                                                             cachedCertificatesStorage));
    connect(decryptorTask_.get(), &MessageDecryptorTask::callbackProcessAllMessageResult, this,
            &MessageSendReceiveHttpApi::onProcessDownloadedMessageResult, Qt::QueuedConnection);
}

MessageSendReceiveHttpApi::~MessageSendReceiveHttpApi()
{
    // Normally gone with deInitialize already.
    delete messagesQueue_;
    delete filesQueue_;
    delete retryTimer_;
}

void MessageSendReceiveHttpApi::buildTransferDirectories()
{
    // Without a platform all three paths stay empty, the work directory included, because the
    // return comes before it is set.
    if (!platform_) {
        qCCritical(lcMessageApi) << objectName() << "buildTransferDirectories" << "no platform, no data directory";
        return;
    }
    // With a data root of "/data" the two directories become "/data/uploads" and
    // "/data/downloads".
    const QString base = platform_->dataRoot();
    uploadsDirectory_ = base + QStringLiteral("/") + QStringLiteral("uploads");
    downloadsDirectory_ = base + QStringLiteral("/") + QStringLiteral("downloads");
    for (const QString& path : {uploadsDirectory_, downloadsDirectory_}) {
        // A directory that cannot be created is logged and the loop goes on, so construction still
        // completes and the path stays set.
        if (!makePrivateDirectory(path))
            qCCritical(lcMessageApi) << objectName() << "buildTransferDirectories" << "unable to create" << path;
        // What an earlier run had removed but not yet deleted.
        DirectoryRemover::emptyLater(QueueManager::trashOf(path));
    }
    // Not placed under the data root like the other two; it goes to the decryptor as its container
    // base directory.
    workDirectory_ = QStringLiteral("/.chats/");
}

// Splits a URL by cutting a working copy down step by step, while endpoint.url keeps the text as
// given. For scheme https and the rest "gate:8443/v1" the copy shrinks to "gate:8443", giving host
// "gate", port 8443 and isHttps true.
ApiEndpoint MessageSendReceiveHttpApi::parseApiEndpointUrl(const QString& url)
{
    ApiEndpoint endpoint;
    endpoint.url = url;
    QString working = url;
    // The scheme goes first, because its slashes would otherwise be taken for the start of the
    // path and its colon for the port separator.
    const int schemeEnd = working.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0)
        working = working.mid(schemeEnd + 3);
    // The path is cut before the port is looked for, so a colon inside the path is not mistaken
    // for the separator.
    const int pathStart = working.indexOf(QLatin1Char('/'));
    if (pathStart >= 0)
        working = working.left(pathStart);
    const int colon = working.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        // toUShort fails on empty text, on anything that is not a number and on values above
        // 65535. "70000" therefore ends as port 0, is reported, and gets the scheme's default
        // further down.
        endpoint.port = working.mid(colon + 1).toUShort(&ok);
        if (!ok) {
            endpoint.port = 0;
            DCHECK(false) << "Invalid port in api endpoint url provided from server " << url;
        }
        endpoint.host = working.left(colon);
    } else {
        endpoint.host = working;
    }
    // The scheme itself, in any letter case: a host or path that merely
    // contains the letters is no secure endpoint.
    endpoint.isHttps = schemeEnd >= 0 && QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // Port 0 covers a missing, an unreadable and a literal zero port alike. A URL without a scheme
    // is not https, so "gate" alone gets port 80.
    if (endpoint.port == 0)
        endpoint.port = endpoint.isHttps ? 443 : 80;
    return endpoint;
}

void MessageSendReceiveHttpApi::setTaskObjectNames(const QString& encryptorName, const QString& decryptorName)
{
    // Set on the tasks' own thread: they read their names while they work.
    invokeTargetCall(std::static_pointer_cast<QObject>(encryptorTask_), &QObject::setObjectName, encryptorName);
    invokeTargetCall(std::static_pointer_cast<QObject>(decryptorTask_), &QObject::setObjectName, decryptorName);
}

qint64 MessageSendReceiveHttpApi::generateOpaque()
{
    // Without a connection the result is 0, so a caller that needs a distinct number for each
    // request must not rely on this before the connection exists.
    return frontendConnection_ ? qint64(frontendConnection_->nextOpaque()) : 0;
}

qint64 MessageSendReceiveHttpApi::serverTimeDelta()
{
    // Without a connection the delta is 0, which reads as no difference between server and local
    // time.
    return frontendConnection_ ? frontendConnection_->serverTimeDelta() : 0;
}

// Both flags are needed: a ready front end alone does not make the API ready while the message
// service is not.
bool MessageSendReceiveHttpApi::isReady() { return frontendReady_ && messageServiceReady_; }

void MessageSendReceiveHttpApi::removeChatFromQueues(qint64 chatId)
{
    // Each queue is checked separately, so a missing one does not keep the chat's entries in the
    // other.
    if (messagesQueue_)
        messagesQueue_->removeChatEntries(chatId);
    if (filesQueue_)
        filesQueue_->removeChatEntries(chatId);
}

// Returns a copy; Qt's implicit sharing makes it cheap, and changes the caller makes to it do not
// reach the member.
QHash<QByteArray, QByteArray> MessageSendReceiveHttpApi::cachedHashTable() { return cachedHashTable_; }

void MessageSendReceiveHttpApi::cancelRequests()
{
    // The request numbers are gathered into their own list, so clearing the table further down
    // does not affect what is handed to the connection. The table's keys are signed; the cast back
    // to quint64 reverses the one in generateOpaque without losing bits.
    QList<quint64> opaques;
    opaques.reserve(hashGetChatMessagesRequests_.size());
    for (auto it = hashGetChatMessagesRequests_.cbegin(); it != hashGetChatMessagesRequests_.cend(); ++it)
        opaques.append(quint64(it.key()));
    invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::cancelRequests, opaques);
    // The table and the deadline order are emptied together so that no deadline is left for a
    // request already dropped. The timeout is armed last and so finds both empty.
    hashGetChatMessagesRequests_.clear();
    historyDeadlineOrder_.clear();
    armHistoryTimeout();
}

void MessageSendReceiveHttpApi::ignoredRequest(qint64) {}

// The caller receives a share in the ownership. The crypto tasks hold only weak pointers, so a
// copy kept elsewhere also keeps the container available to them.
std::shared_ptr<CryptoContainer> MessageSendReceiveHttpApi::cryptoContainer() { return cryptoContainer_; }

}  // namespace ApiV2
}  // namespace CoreApi
