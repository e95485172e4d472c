/*
 * Connects the messages model to its API, storage, contacts and core state, ends waiting page
 * requests, and keeps a bounded cache of messages in memory. Three containers form that cache:
 * messages by local id, the same objects by sender hash and sender message id, and a list of ids
 * in order of insertion. A separate pair of maps tracks the newest message of each chat.
 * doInitialize makes the connections and timers, and doDeinitialize removes the timers and empties
 * the state of the session, answering those who still wait.
 */
#include "core/models/usermessagesmodel.h"

#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/components/corethread.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/models/usermessagesmodelservicemessagehelper.h"
#include "core/storages/pushmessagesstorageinterface.h"
#include "core/utils/dcheckmessage.h"

#include <utility>

Q_LOGGING_CATEGORY(lcUserMessagesModel, "c.mesgs.md")

namespace {

// The type that cacheMessage gives to a message which has none.
constexpr char kUserMessagesModelTextType[] = "com.zorvek.textmessage";
// The dependency checks report these lines of the model's own source.
constexpr char kUserMessagesModelSource[] = "usermessagesmodel";
constexpr int kUserMessagesModelFirstCheckLine = 90;

}  // namespace

UserMessagesModel::UserMessagesModel(const std::shared_ptr<CoreThread>& thread,
                                     std::shared_ptr<MessageApi> messageApi,
                                     std::shared_ptr<LocalMessagesStorageInterface> messagesStorage,
                                     std::shared_ptr<PushMessagesStorageInterface> pushMessagesStorage,
                                     std::shared_ptr<ContactIdHashConverterInterface> contactsModel,
                                     std::shared_ptr<CoreApi::CryptoContainerInterface> cryptoContainer,
                                     std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModel,
                                     std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
                                     ChatInfoProvider chatInfo, std::shared_ptr<CoreApi::PlatformInterface> platform)
    : UserMessagesModelInterface(true)
    , messageApi(std::move(messageApi))
    , messagesStorage(std::move(messagesStorage))
    , pushMessagesStorage(std::move(pushMessagesStorage))
    , contactsModel(std::move(contactsModel))
    , chatInfo(std::move(chatInfo))
    , cryptoContainer(std::move(cryptoContainer))
    , accountModel(std::move(accountModel))
    , stateDispatcher(std::move(stateDispatcher))
    , platform(std::move(platform))
{
    setObjectName(QStringLiteral("UserMessagesModel"));
    // The members are named with this-> because the parameters of the same names have already been
    // moved from and are empty.
    serviceMessageHelper = std::make_unique<UserMessagesModelServiceMessageHelper>(this->chatInfo, this->contactsModel,
                                                                                   this->messageApi, this);
    // Needed for passing such a list through a queued connection.
    qRegisterMetaType<QList<qint64>>("QList<qint64>");
    if (thread)
        moveToThread(thread.get());
}

UserMessagesModel::~UserMessagesModel()
{
    qCCritical(lcUserMessagesModel).noquote() << objectName() << "~UserMessagesModel";
}

// --- lifecycle -------------------------------------------------------------------

bool UserMessagesModel::doInitialize()
{
    // The order counts, as the index is added to the reported number: a missing messages storage,
    // index 1, is reported as 91.
    const CoreComponent* required[] = {messageApi.get(), messagesStorage.get(), contactsModel.get()};
    for (int i = 0; i < 3; ++i) {
        if (!required[i]) {
            DCheckMessage(kUserMessagesModelSource, kUserMessagesModelFirstCheckLine + i).stream()
                << "an instance of a dependent core component has not been created";
            return false;
        }
        // The API, the storage and the contacts must therefore be initialized before this model.
        if (!required[i]->isInitialized()) {
            DCheckMessage(kUserMessagesModelSource, kUserMessagesModelFirstCheckLine + i).stream()
                << "an instance of a dependent core component has not been initialized";
            return false;
        }
    }

    // Gives the API the newest chat change known locally. Without chat information this step is
    // left out.
    if (std::shared_ptr<ChatInfoInterface> info = chatInfo.get())
        messageApi->setModifiedChatsInfoTimestamp(info->getMaxChatsModifiedTimestamp());

    using A = MessageApi;
    using M = UserMessagesModel;
    const A* api = messageApi.get();
    // The message notices and the end of their batch are all queued, so they arrive in the order
    // in which they were emitted. If just one of them were direct, the end of a batch could be
    // handled before its messages.
    connections_ << connect(api, &A::callbackMessageReceivedNotify, this, &M::onMessageReceivedNotify,
                            Qt::QueuedConnection)
                 << connect(api, &A::callbackLastMessageReceivedNotify, this, &M::onLastMessageReceivedNotify,
                            Qt::QueuedConnection)
                 << connect(api, &A::callbackReceivedBatchEnded, this, &M::onReceivedBatchEnded, Qt::QueuedConnection)
                 << connect(api, &A::callbackUploadingComplete, this, &M::onUploadingComplete)
                 << connect(api, &A::callbackErrorOccurred, this, &M::onErrorOccurred)
                 << connect(api, &A::callbackMessageStatusesReceivedNotify, this,
                            &M::onMessageStatusesReceivedNotify, Qt::QueuedConnection)
                 << connect(api, &A::callbackDownloaderProgressChanged, this, &M::onDownloaderProgressChanged)
                 << connect(api, &A::callbackUploaderProgressChanged, this, &M::onUploaderProgressChanged)
                 << connect(api, &A::callbackPreviewForUrlResult, this, &M::onPreviewForUrlResult)
                 << connect(api, &A::callbackIVResult, this, &M::onIVResult)
                 << connect(api, &A::callbackMiniBubbleInfoResult, this, &M::onMiniBubbleInfoResult)
                 << connect(contactsModel.get(), &ContactIdHashConverterInterface::callbackMyProfileUpdated, this,
                            &M::onMyProfileUpdated)
                 << connect(api, &A::callbackModifiedChatsInfo, this, &M::onModifiedChatsInfo)
                 << connect(api, &A::callbackChatsWithUnreadServiceMessageForDeviceResult, this,
                            &M::onCallbackChatsWithUnreadServiceMessageForDeviceResult)
                 << connect(api, &A::callbackGetChatMessagesResult, this, &M::onCallbackGetChatMessagesResult)
                 << connect(api, &A::callbackChatReadPtrNotification, this, &M::updateStatusesByReadPointerData)
                 << connect(api, &A::callbackServerMessageIdRecieved, this, &M::onServerMessageIdRecieved)
                 << connect(api, &A::callbackGetServiceMessagesResult, this, &M::onGetServiceMessagesResult)
                 << connect(api, &A::callbackMessageEdited, this, &M::onChatMessageEdited)
                 << connect(api, &A::callbackContentCertReceived, this, &M::onContentCertReceived)
                 << connect(this, &M::callbackMessageEditedRawData, messageApi.get(),
                            [api = messageApi.get()](qlonglong chatIdOnServer, const QByteArray& data) {
                                // The captured raw pointer does not keep the API alive. The API is
                                // also the context object of the connection, so Qt drops the
                                // connection when the API is destroyed.
                                api->processMessageEditedRawData(chatIdOnServer, data);
                            })
                 // The account has a new device: what this one sends from now
                 // on is to be readable there too.
                 << connect(this, &M::callbackNewDeviceAuthorized, messageApi.get(),
                            [api = messageApi.get()](const QByteArray&, const std::function<void()>&) {
                                api->requestOwnEncryptionCertificates();
                            });
    // The dispatcher is optional; without it no state change reaches onStateChanged, and the model
    // stays offline as far as this connection is concerned.
    if (stateDispatcher) {
        connections_ << connect(stateDispatcher.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged,
                                this, &M::onStateChanged);
    }

    // The timers are children of the model, so this method has to run on the model's thread. They
    // are made anew for each session, because doDeinitialize deletes them.
    packTimer = new QTimer(this);
    connections_ << connect(packTimer.data(), &QTimer::timeout, this, [this] { processPack(false); });
    retryGetMessagesTimer = new QTimer(this);
    retryGetMessagesTimer->setInterval(kRetryGetMessagesMs);
    retryGetMessagesTimer->setSingleShot(true);
    connections_ << connect(retryGetMessagesTimer.data(), &QTimer::timeout, this, &M::onRetryGetMessagesTimeout);
    // Not single-shot, unlike the other two: it keeps firing until it is stopped, since a file may
    // stay open over several tries.
    openFileRemovalTimer = new QTimer(this);
    openFileRemovalTimer->setInterval(kOpenFileRemovalRetryMs);
    connections_ << connect(openFileRemovalTimer.data(), &QTimer::timeout, this, &M::retryOpenFileRemovals);

    // Without a container there are no notices of removed files.
    if (cryptoContainer) {
        connections_ << connect(cryptoContainer.get(), &CoreApi::FileSystemInterface::callbackFileRemoved, this,
                                &M::onFileRemoved);
    }
    packTimer->setSingleShot(true);
    return UserMessagesModelInterface::doInitialize();
}

// Stops the timers first, so that none fires into half-emptied state, then clears the caches, and
// finally ends the requests whose callers still wait.
void UserMessagesModel::doDeinitialize()
{
    for (QPointer<QTimer>* timer : {&packTimer, &retryGetMessagesTimer, &openFileRemovalTimer}) {
        if (*timer) {
            (*timer)->stop();
            // Deleting a timer also ends its connection. The pointer is then reset, and code that
            // runs between sessions can test it.
            delete timer->data();
        }
        *timer = nullptr;
    }
    cacheMessagesMode = false;

    messagesCache.clear();
    messagesCacheBySender.clear();
    messagesCacheOrder.clear();
    pendingGroupChatMessages.clear();
    pendingVoiceMessages.clear();
    lastMessageInfoByChat.clear();
    chatIdByLastMessageId.clear();
    unstoredMessages.clear();
    // Each waiting forward holds a connection of its own. Clearing the table alone would leave the
    // connection active, and a late signal could still reach it.
    for (const std::shared_ptr<QMetaObject::Connection>& wait : qAsConst(forwardsAwaitingSource))
        disconnect(*wait);
    forwardsAwaitingSource.clear();
    // Their holders close them as the session ends, before this.
    retryOpenFileRemovals();
    for (const QString& path : qAsConst(openFilesToRemove))
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "a removed message's file is still open at the session's end:" << path;
    openFilesToRemove.clear();
    messageStatusesCache.clear();
    pendingPack.clear();
    pendingMiniBubbleRequests.clear();
    isOnline = false;

    // Nothing of this account may reach the next container: waiting callers
    // hear that their requests are over, and held server state is dropped.
    const QHash<qint64, PendingChatMessagesRequest> pages = std::exchange(pendingChatMessagesRequests, {});
    for (const PendingChatMessagesRequest& request : pages)
        request.delegate(cancelledPage());
    // These callers get the failure code together with their chat id, so that each knows which
    // chat its answer is for.
    const QHash<qint64, PendingFirstUnreadRequest> firstUnread = std::exchange(pendingFirstUnreadRequests, {});
    for (const PendingFirstUnreadRequest& request : firstUnread)
        request.delegate(CoreApi::ChatFirstUnreadFailed, request.chatId, 0);
    pendingIVRequests.clear();
    pendingChatChanges.clear();
    ownReadPointers.clear();
    peerReadPointers.clear();
    unplacedOwnPointers.clear();
    // The stored call would repeat a page request of the session that has ended.
    lastChatMessagesRequest = nullptr;

    UserMessagesModelInterface::doDeinitialize();
}

// Follows the online flag and, on a return online, ends the cache mode. A null state changes
// nothing.
void UserMessagesModel::onStateChanged(const std::shared_ptr<CoreApi::CoreStateGeneratedInterface>& state)
{
    if (!state)
        return;
    const bool online = state->isOnlineState();
    if (online != isOnline)
        isOnline = online;
    if (online && cacheMessagesMode) {
        // The pointer is null outside a session. The retry is called off because the signal below
        // announces the normal mode.
        if (retryGetMessagesTimer)
            retryGetMessagesTimer->stop();
        // Cleared before the signal, so that a listener which asks for messages at once finds the
        // mode already ended.
        cacheMessagesMode = false;
        emit onlineMessagesModeRestored();
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "onlineMessagesModeRestored";
    }
}

// Repeats the latest page request as it was stored; with none stored nothing happens.
void UserMessagesModel::onRetryGetMessagesTimeout()
{
    if (lastChatMessagesRequest)
        lastChatMessagesRequest();
}

// --- page requests -----------------------------------------------------------------

CoreApi::MessagesIdsResultV2 UserMessagesModel::cancelledPage()
{
    // Cancellation is told by the result code. The request id is 0 whichever request was
    // cancelled, so a delegate cannot use it to tell requests apart.
    CoreApi::MessagesIdsResultV2 result;
    result.result = CoreApi::GetChatMessagesCancelRequest;
    result.requestId = 0;
    result.anchorIndex = 0;
    return result;
}

// The id must not belong to a request still waiting: inserting it again replaces the entry, and
// the earlier delegate would get no answer.
void UserMessagesModel::addPendingChatMessagesRequest(qint64 requestId, ChatMessagesResultDelegateV4 delegate,
                                                      std::shared_ptr<GetChatMessagesRequestParams> params)
{
    pendingChatMessagesRequests.insert(requestId, PendingChatMessagesRequest{std::move(delegate), std::move(params)});
}

void UserMessagesModel::cancelChatMessagesRequest(qint64 requestId)
{
    const auto it = pendingChatMessagesRequests.find(requestId);
    if (it != pendingChatMessagesRequests.end()) {
        // Copied and erased before the call, because the delegate may add or cancel requests and
        // thereby change the table.
        const PendingChatMessagesRequest request = it.value();
        pendingChatMessagesRequests.erase(it);
        request.delegate(cancelledPage());
    }
    // The API hears of it even when no delegate waits under this id.
    messageApi->ignoredRequest(requestId);
}

void UserMessagesModel::cancelAllChatMessagesRequests()
{
    // Taken out first: a delegate may start a new request.
    const QHash<qint64, PendingChatMessagesRequest> pages = std::exchange(pendingChatMessagesRequests, {});
    for (const PendingChatMessagesRequest& request : pages)
        request.delegate(cancelledPage());
    messageApi->cancelRequests();
}

// --- the message cache -------------------------------------------------------------

void UserMessagesModel::cacheMessage(const MessagePtr& message)
{
    // The first object cached under an id stays. A later one with the same id is ignored, so that
    // both indexes keep pointing to one object.
    if (!message || messagesCache.contains(message->id))
        return;
    // This changes the shared object itself, so other holders of the message see the type too.
    if (message->content.fileMimeType.isEmpty())
        message->content.fileMimeType = kUserMessagesModelTextType;

    // Makes room by insertion order, not by last use: with a limit of 3 and the ids 5, 6 and 7
    // cached, adding 8 drops 5. Ids in the list that have already left the cache are passed over
    // until one is found that is still there.
    if (messagesCache.size() >= maxCachedMessages) {
        while (!messagesCacheOrder.isEmpty()) {
            const qint64 oldest = messagesCacheOrder.takeFirst();
            const auto it = messagesCache.find(oldest);
            if (it == messagesCache.end())
                continue;
            // Holds the message alive after the erase, since its sender key is still needed for
            // the second index.
            const MessagePtr evicted = it.value();
            messagesCache.erase(it);
            messagesCacheBySender.remove(SenderKey(evicted->senderHash, evicted->senderMessageId));
            break;
        }
    }

    messagesCache.insert(message->id, message);
    messagesCacheBySender.insert(SenderKey(message->senderHash, message->senderMessageId), message);
    messagesCacheOrder.append(message->id);
    // Comes after the inserts, because it may emit a signal whose listeners look the message up in
    // the cache.
    rememberAsLastMessage(message);
}

// Keeps, for each chat, the message with the latest time among those seen. A message replaces the
// current one just when its time is strictly later: with a last message at 10:00, another at 10:00
// changes nothing and one at 10:01 takes over.
void UserMessagesModel::rememberAsLastMessage(const MessagePtr& message)
{
    // A hidden removed message must not become the last message of its chat.
    if (message->content.fileMimeType == CoreApi::ApiV2::kRemovedMessageHiddenType)
        return;
    const auto last = lastMessageInfoByChat.find(message->chatId);
    if (last == lastMessageInfoByChat.end()) {
        lastMessageInfoByChat.insert(message->chatId, LastMessageInfo{message->id, message->dateTime});
    } else if (last->dateTime < message->dateTime) {
        // The reverse entry goes before the id is overwritten; afterwards the old id would be
        // unknown and its entry would remain.
        chatIdByLastMessageId.remove(last->messageId);
        *last = LastMessageInfo{message->id, message->dateTime};
    } else {
        return;
    }
    chatIdByLastMessageId.insert(message->id, message->chatId);
    emit callbackLastMessageChanged(message->chatId, message->id);
}

// Removes the chat from both maps without a signal; telling listeners is left to the caller.
void UserMessagesModel::forgetLastMessage(qint64 chatId)
{
    const auto last = lastMessageInfoByChat.find(chatId);
    if (last == lastMessageInfoByChat.end())
        return;
    chatIdByLastMessageId.remove(last->messageId);
    lastMessageInfoByChat.erase(last);
}

// Stops a running transfer of a cached message and takes the message out of the cache. An id that
// is not cached is ignored.
void UserMessagesModel::stopFilesTransfer(qint64 messageId)
{
    const auto it = messagesCache.find(messageId);
    if (it == messagesCache.end())
        return;
    // Stopping a transfer can lead back here for the same message through signals; the second call
    // then returns at once.
    if (transfersBeingStopped.contains(messageId))
        return;
    qCCritical(lcUserMessagesModel).noquote() << objectName() << "stopFilesTransfer" << messageId;
    // An own reference, so that the message outlives any removal from the cache during the stop.
    const MessagePtr message = it.value();
    transfersBeingStopped.insert(messageId);
    // Content states 0 and 2: an upload or a download runs.
    // A forward still waiting for its source has only its wait to end.
    if (message->contentState == 0 && !endForwardWait(messageId))
        stopContentUploading(messageId);
    else if (message->contentState == 2)
        stopContentDownloading(messageId);
    transfersBeingStopped.remove(messageId);
    // Done whatever the content state was, so callers can rely on the message being gone from both
    // indexes. Its id stays in the order list, where cacheMessage passes over it.
    messagesCache.remove(messageId);
    messagesCacheBySender.remove(SenderKey(message->senderHash, message->senderMessageId));
}

// Detaches replies from removed messages, both in the cache and in the storage. The keys pair
// sender hash with sender message id; the bool values are not used here.
void UserMessagesModel::clearRepliesToRemovedMessages(const QHash<QPair<QByteArray, qint64>, bool>& removed)
{
    if (removed.isEmpty())
        return;
    for (const MessagePtr& message : qAsConst(messagesCache)) {
        // The value -1 marks a message that answers none.
        if (message->replyMessageId == -1
            || !removed.contains(SenderKey(message->replyMessageSenderHash, message->replyMessageId)))
            continue;
        message->replyMessageId = -1;
        emit callbackMessageChanged(message->chatId, message->id);
    }
    // One batch for all keys, so that the storage need not handle each change on its own. The key
    // holds the hash first, whereas remapReplyIds takes the id first.
    messagesStorage->beginBatchTransaction();
    for (auto it = removed.constBegin(); it != removed.constEnd(); ++it)
        messagesStorage->remapReplyIds(it.key().second, it.key().first, -1);
    messagesStorage->endBatchTransaction();
}

void UserMessagesModel::removeChatMessagesOfChat(qint64 chatId, bool notify)
{
    // The queues are emptied of the chat before its messages go, so that queued work does not run
    // on for messages being deleted.
    messageApi->removeChatFromQueues(chatId);
    QList<qint64> removed;
    // A copy of the ids, because stopFilesTransfer removes entries from the cache during the loop.
    const QList<qint64> cachedIds = messagesCache.keys();
    for (qint64 id : cachedIds) {
        // Looked up again at each step, as stopping an earlier transfer may have removed this
        // message too.
        const MessagePtr message = findMessage(id);
        if (!message || message->chatId != chatId)
            continue;
        stopFilesTransfer(id);
        // Just the messages found in the cache are listed for the signal; the storage deletes
        // those of the chat by its id, cached or not.
        removed.append(id);
    }
    forgetLastMessage(chatId);
    messagesStorage->deleteChatMessages(chatId);
    if (notify) {
        // The message id 0 says that the chat has no last message now. Both signals follow the
        // deletion, so that listeners who read again do not find the old messages.
        emit callbackLastMessageChanged(chatId, 0);
        emit callbackMessagesDeleted(chatId, removed, 0);
    }
}
