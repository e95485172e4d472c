/*
 * Keeps message entries for the GUI in a cache of limited size and fills it from records read on
 * the core thread. A request or a core notification reads plain ghost data there and carries it by
 * value to the GUI thread, where entries are built, stored and announced through a delegate or a
 * signal. The cache, the reply index and the tables of waiting messages belong to the GUI thread,
 * so the methods ending in _nonGUI leave them to the function they post. Entries that need a
 * further request are completed by load(), which works on cached entries only. Without a chats
 * controller a request ends without calling its delegate.
 */
#include "repositories/messagerepository.h"

#include "models/messageentrytypes.h"
#include "models/servicemessageentry.h"
#include "entries/imagemessageentry.h"
#include "entries/voicemessageentry.h"
#include "repositories/chatrepository.h"
#include "repositories/contact.h"
#include "repositories/contactrepository.h"
#include "imageproviderurl.h"
#include "serviceregistry.h"
#include "services/ichatservice.h"

#include "core/controllers/callcontroller/callcontroller.h"
#include "core/controllers/uifacing/chatcommentsinfobyurlhandler.h"
#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/components/postfunc.h"
#include "core/models/messagelinklookuptypes.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QUrlQuery>

namespace {

Q_LOGGING_CATEGORY(lcMessageRepository, "app.MessageRepository", QtWarningMsg)

constexpr int kMessageCacheSize = 1000;
constexpr qint64 kAttachmentsByTypeLimit = 999;
// The name of the core-thread log lines, which must not read the object's
// name while the GUI thread may set it.
const char* const kRepositoryName = "MessageRepository";

// The reply index is rebuilt from the cache once it holds this many ids.
constexpr int kReplyIndexRebuildCount = 2 * kMessageCacheSize;

// Both 0 and -1 stand for "replies to nothing". An id that passes here is worth reading as a
// quoted message and worth a place in the reply index.
bool isReply(qint64 replyId)
{
    return replyId != 0 && replyId != -1;
}

using CoreApi::APIResult;
using CoreApi::ChatsGeneratedInterface;

// Fits the core's result records, which pair a code with a value. The value says something only
// when this holds, so test it before using the value in a decision.
template <typename Result>
bool isOk(const Result& result)
{
    return result.code == APIResult::Ok;
}

const char* apiResultName(APIResult code)
{
    return code == APIResult::InvalidId ? "InvalidId" : "::CoreApi::APIResult(<Invalid>)";
}

// Names the entries that load() completes with a further request; makeEntry() leaves their state
// as created and marks the others Loaded. Keep this switch in step with the one in load(): a type
// that asks there but is left out here would arrive as Loaded, and load() would return before
// asking. A service message counts only when its type was read successfully and is the new-device
// kind.
bool keepsLoadStateFromCreation(const MessageEntry::GhostDataType& ghost)
{
    switch (ghost.type) {
    case MessageEntry::Attachment:
    case MessageEntry::Captcha:
    case MessageEntry::Image:
    case MessageEntry::Voice:
        return true;
    case MessageEntry::Service:
        return isOk(ghost.serviceType) && ghost.serviceType.value == ServiceMessageEntry::kNewDeviceKind;
    default:
        return false;
    }
}

}  // namespace

// The repository's hold on the core, in the shape every repository shares.
// The reactions to the chats controller's signals are connected elsewhere;
// reads go out through the managers it hands over.
class MessageRepository::CoreLink : public CoreRepository
{
public:
    CoreLink(std::shared_ptr<CoreService> core, MessageRepository* owner)
        : CoreRepository(std::move(core), QStringLiteral("MessageRepositoryCore"), owner)
        , owner_(owner)
    {
        // Belongs in this constructor and not in the base one: while the base is being built, the
        // override of connectCoreSignals() is not reachable yet and owner_ is not set.
        attachCore();
    }
    // Detaches while the object is still a whole CoreLink, before the base destructor starts.
    ~CoreLink() override { detachCore(); }

    std::shared_ptr<ChatsGeneratedInterface> chats() const { return manager(&CoreService::chatsManager); }

protected:
    // Made once, when the chats controller is first there (at construction
    // or at a later start of the core).
    bool connectCoreSignals() override
    {
        // The this-> is needed because the local variable hides the method of the same name from
        // its own initializer on. False tells the base that nothing was connected yet.
        const std::shared_ptr<ChatsGeneratedInterface> chats = this->chats();
        if (!chats)
            return false;
        // Qt can queue an argument only when its type is registered under the name used in the
        // signal, so this comes before the queued connections below.
        qRegisterMetaType<QList<qint64>>("QList<qint64>");
        qRegisterMetaType<qint8>("qint8");
        using C = ChatsGeneratedInterface;
        // The lambdas capture this plain pointer by value and so do not depend on the link object
        // itself.
        MessageRepository* const r = owner_;
        // The direct connections run their handler on the thread that emits, where the core can be
        // read at the moment of the change. Such a handler must not touch the cache; it reads and
        // then posts to the GUI thread.
        connectDirect(chats, &C::callbackMessageAdded3,
                      [r](qlonglong chatId, qlonglong id, bool) { r->onMessageAdded_nonGUI(chatId, id); });
        connectDirect(chats, &C::callbackMessageDeliveryStatusChanged2,
                      [r](qlonglong chatId, qlonglong id) { r->onMessageDeliveryStatusChanged_nonGUI(chatId, id); });
        connectDirect(chats, &C::callbackMessageContentStateChanged2,
                      [r](qlonglong chatId, qlonglong id) { r->onMessageContentStateChanged_nonGUI(chatId, id); });
        connectDirect(chats, &C::callbackMessageContentProgressChanged2,
                      [r](qlonglong chatId, qlonglong id) { r->onMessageContentProgressChanged_nonGUI(chatId, id); });
        connectDirect(chats, &C::callbackMessageChanged,
                      [r](qlonglong chatId, qlonglong id) { r->onMessageChanged_nonGUI(chatId, id); });
        // Queued, because the slot changes the cache at once and needs nothing more from the core:
        // the signal already carries the ids.
        connectQueued(chats, &C::callbackMessagesDeleted2, r, &MessageRepository::onMessagesRemoved);
        connectQueued(chats, &C::callbackOnlineMessagesModeRestored, r,
                      &IMessageRepository::onlineMessagesModeRestored);
        connectDirect(chats, &C::callbackLastMessageChanged,
                      [r](qlonglong chatId, qlonglong id) { r->onLastChatMessageChanged_nonGUI(chatId, id); });
        // A new status of the last message takes the same path as a new last message: the message
        // is read again as a whole and announced with lastChatMessageChanged.
        connectDirect(chats, &C::callbackChatLastMessageStatusChanged,
                      [r](qlonglong chatId, qlonglong id) { r->onLastChatMessageChanged_nonGUI(chatId, id); });
        connectDirect(chats, &C::callbackMessageEdited2,
                      [r](qlonglong chatId, qlonglong id) { r->onMessageEdited_nonGUI(chatId, id); });
        // The resize slots may be queued because they use only the message id from the signal and
        // start a core request of their own.
        connectQueued(chats, &C::callbackMessageResizeStateChanged, r, &MessageRepository::onMessageResizeStateChanged);
        connectQueued(chats, &C::callbackMessageResizeProgressChanged, r,
                      &MessageRepository::onMessageResizeProgressChanged);
        // A call entry read before its call was in the history learns its
        // outcome when the record is written.
        if (const auto calls = std::dynamic_pointer_cast<CoreApi::CallController>(manager(&CoreService::callsManager))) {
            qRegisterMetaType<CoreApi::CallResult>("CoreApi::CallResult");
            // The slot takes none of the signal's arguments, so the new record is not matched to a
            // message here; onCallRecordAdded() looks through the cached call entries instead.
            connectQueued(calls, &CoreApi::CallController::callbackNewCallHistoryItem, r,
                          &MessageRepository::onCallRecordAdded);
        }
        return true;
    }

private:
    // Not owned. The repository deletes this link at the start of its own destructor, so the
    // pointer holds for as long as the link exists.
    MessageRepository* const owner_;
};

// A page read on the core thread, on its way to the GUI thread.
struct MessageRepository::PageReading
{
    qint64 chatId = 0;
    // As the caller passed them; onPageRead() works on a copy when it replaces the reference
    // message.
    FetchOptions options;
    CoreApi::MessagesIdsResultV2 result;
    qint64 requestId = 0;
    // Can hold more records than result.messagesIds, since messages quoted from outside the page
    // are read along with it. Use the ids, not this list, for the content and order of the page.
    QVector<MessageEntry::GhostDataType> readings;
    FetchMessagesDelegate delegate;
};

// The core service is kept only as a weak reference in core_, so the repository does not prolong
// its life. The link is made after the cache limit and the object name are set, because a direct
// notification may come in from the core thread as soon as the link attaches.
MessageRepository::MessageRepository(std::shared_ptr<CoreService> core, IChatService* chatService, QObject* parent)
    : IMessageRepository(parent)
    , clock_([timer = std::make_shared<QElapsedTimer>()] {
        // The timer starts with the first call, so that call answers about 0 and later ones the
        // milliseconds since then. Only the difference between two readings has a meaning. Copies
        // of the function share one timer through the shared pointer and therefore agree on the
        // start.
        if (!timer->isValid())
            timer->start();
        return timer->elapsed();
    })
    , core_(core)
    , chatService_(chatService)
{
    messageCache_.setMaxCost(kMessageCacheSize);
    setObjectName(QLatin1String(kRepositoryName));
    // The argument is moved here only because core_ has already taken its reference from it in the
    // initializer list.
    coreLink_ = new CoreLink(std::move(core), this);
    // Without the controller now, the notifications are connected when the
    // core starts.
    if (!chatsManager())
        qCCritical(lcMessageRepository) << objectName() << "makeConnections" << "Chat manager is not available!";
    if (const auto contacts = ServiceRegistry::instance().get<ContactRepository>())
        connect(contacts.get(), &ContactRepository::contactDataChanged, this, &MessageRepository::onContactLoaded);
    else
        qCCritical(lcMessageRepository) << objectName() << "makeConnections" << "Contact repository is not available!";
}

MessageRepository::~MessageRepository()
{
    // No core notification may reach the tables while they go.
    delete coreLink_;
    coreLink_ = nullptr;
}

// Also read on the core thread by the notifications, which may arrive while
// the core link is still being made: only the core service is used here.
std::shared_ptr<ChatsGeneratedInterface> MessageRepository::chatsManager() const
{
    // The lock keeps the service alive for the length of this call. Null is an ordinary answer,
    // both when the service is gone and when it has no chats controller at the moment, so every
    // caller has to test for it.
    const std::shared_ptr<CoreService> core = core_.lock();
    return core ? core->chatsManager() : nullptr;
}

// True means "give up": callers return at once when it answers true. It reads the object name and
// is therefore for the GUI thread; the notification handlers on the core thread use
// reportMissingChats_nonGUI().
bool MessageRepository::reportMissingChats(const std::shared_ptr<ChatsGeneratedInterface>& chats,
                                           const char* operation) const
{
    if (chats)
        return false;
    qCCritical(lcMessageRepository) << objectName() << operation << "Chat manager is not available!";
    return true;
}

// A pure look-up: a message that is not cached gives null and starts no request.
QSharedPointer<MessageEntry> MessageRepository::cachedMessage(qint64 messageId)
{
    return messageCache_.find(messageId);
}

// The index and its counter go together with the cache, since the index holds ids of cached
// entries. Messages waiting for a contact or a mini bubble stay listed; a mini bubble answer
// simply finds no entry for them and passes over it.
void MessageRepository::clearCache()
{
    messageCache_.clear();
    replyIndex_.clear();
    replyIndexCount_ = 0;
}

// The common way into the cache: it replaces the entry of the same id and enters a reply in the
// index under the message it quotes. Null passes through unchanged, so the result of makeEntry()
// can be handed over unchecked. Other holders of a replaced entry keep the old object.
QSharedPointer<MessageEntry> MessageRepository::store(const QSharedPointer<MessageEntry>& entry)
{
    if (!entry)
        return entry;
    if (const auto voice = entry.dynamicCast<VoiceMessageEntry>()) {
        // Must come before the insert, which puts the new object in the old one's place. Without
        // the hand-over, re-reading a voice message would lose its playback state. The second test
        // leaves out an entry that is stored again as itself.
        const auto replaced = messageCache_.find(entry->id()).dynamicCast<VoiceMessageEntry>();
        if (replaced && replaced != voice)
            voice->takePlaybackFrom(*replaced);
    }
    messageCache_.insert(entry);
    if (isReply(entry->replyMessageId())) {
        // With a cache size of 1000 the rebuild comes at 2000 ids. The new entry is already in the
        // cache by now, so the loop leaves it out and the common code below adds it once.
        if (replyIndexCount_ >= kReplyIndexRebuildCount) {
            // Ids of entries that left the cache pile up: start again from
            // what is cached.
            replyIndex_.clear();
            replyIndexCount_ = 0;
            for (const QSharedPointer<MessageEntry>& cached : messageCache_.entities()) {
                if (isReply(cached->replyMessageId()) && cached != entry) {
                    replyIndex_[cached->replyMessageId()].append(cached->id());
                    ++replyIndexCount_;
                }
            }
        }
        // Taken only after the possible rebuild, because clearing the index would leave an earlier
        // reference dangling.
        QVector<qint64>& replies = replyIndex_[entry->replyMessageId()];
        // Storing the same message again must not list it twice, nor raise the counter, which has
        // to equal the sum of the lengths of all lists in the index.
        if (!replies.contains(entry->id())) {
            replies.append(entry->id());
            ++replyIndexCount_;
        }
    }
    return entry;
}

// The index is tidied here and not when entries leave the cache, so its lists may hold ids that
// are gone or whose new version quotes something else. Each id is checked against the cache, and
// the stale ones are dropped on the way.
QList<QSharedPointer<MessageEntry>> MessageRepository::cachedRepliesTo(qint64 messageId)
{
    QList<QSharedPointer<MessageEntry>> replies;
    const auto it = replyIndex_.find(messageId);
    if (it == replyIndex_.end())
        return replies;
    QVector<qint64>& ids = it.value();
    // The position moves on only past an id that is kept, because a removal shifts the next one
    // into its place. With ids 5, 6, 7 and 6 no longer cached, 6 is removed at position 1, 7 is
    // then read at position 1, and the answer holds 5 and 7 with the counter one lower.
    for (int i = 0; i < ids.size();) {
        const QSharedPointer<MessageEntry> entry = messageCache_.find(ids.at(i));
        if (entry && entry->replyMessageId() == messageId) {
            replies.append(entry);
            ++i;
        } else {
            ids.remove(i);
            --replyIndexCount_;
        }
    }
    // Erasing the empty list ends the life of the ids reference as well, so this has to be the
    // last use of it.
    if (ids.isEmpty())
        replyIndex_.erase(it);
    return replies;
}

// Reads everything an entry is built from, without touching the repository, so it can run on the
// core thread. Without a controller it answers an absent reading that carries the message id.
// Without the calls manager only the outcome of a call is left out.
MessageEntry::GhostDataType MessageRepository::fetchMessageGhostData_nonGUI(
    ChatsGeneratedInterface* chats, const std::shared_ptr<CoreApi::CallsGeneratedInterface>& calls, qint64 messageId)
{
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(messageId);
    if (!chats)
        return ghost;
    const CoreApi::MessageInfoResult info = chats->getMessageInfo(messageId);
    // One call delivers most of the values, so they all carry its code: if it fails, each of them
    // is marked as failed and none of its values may be used.
    const APIResult code = info.code;
    const CoreApi::MessageInfo& m = info.value;
    ghost.chatId = {code, m.chatId};
    ghost.senderId = {code, m.contactId};
    ghost.text = {code, m.text};
    ghost.direction = {code, m.kind};
    ghost.dateTime = {code, m.dateTime};
    ghost.deliveryStatus = {code, m.deliveryStatus};
    ghost.coreType = {code, m.mimeType};
    ghost.serviceType = {code, m.serviceMessageType};
    ghost.textEntities = {code, m.textEntities};
    ghost.replyMessageId = {code, m.replyMessageId};
    ghost.mentioned = {code, m.mentioned};
    ghost.forwarded = {code, m.forwarded};
    ghost.sharedContactId = chats->getContactMessageContactId(messageId);
    // Has to precede the steps below, which choose by this type what else to read. It is worked
    // out from the core type and the service type together with their codes.
    ghost.type = MessageEntry::typeFromCoreType(ghost.coreType, ghost.serviceType);
    ghost.edited = chats->getMessageEditedFlag(messageId);
    if (ghost.type == MessageEntry::Image)
        ghost.imageResizes = chats->getImageMessageResizes(messageId);
    // Goes by the core's own type and not by the entry type derived from it. The code is tested
    // first, since the value of a failed reading says nothing.
    if (isOk(ghost.coreType) && ghost.coreType.value == 8)
        ghost.preview = chats->getMessagePreviewInfo(messageId);
    switch (ghost.type) {
    case MessageEntry::Attachment:
    case MessageEntry::Image:
    case MessageEntry::Voice: {
        // The same fields as in requestAttachmentData(), here taken from the record already read.
        // A field added in one place is needed in the other too, or an entry would differ
        // depending on how it was filled.
        AttachmentData attachment;
        attachment.messageId = messageId;
        attachment.filePath = {code, m.contentFileName};
        attachment.fileSize = {code, m.contentFileSize};
        attachment.contentState = {code, m.contentState};
        attachment.progress = {code, m.progress};
        attachment.thumbnail = chats->getMessageThumbnail(messageId);
        ghost.attachmentPart = attachment;
        break;
    }
    case MessageEntry::Call:
        if (!calls) {
            qCWarning(lcMessageRepository) << "fetchMessageGhostData_nonGUI" << "Unable to get callsManager!";
            break;
        }
        // The message's text names the call; the history holds its outcome.
        if (const utility::optional<CoreApi::CallRecordEntity> record =
                calls->getCallRecordByServiceMessageData(isOk(ghost.text) ? ghost.text.value : QString())) {
            // When the history has no matching record, callPart stays unset. That is the mark by
            // which onCallRecordAdded() later tells whether a new reading brought an outcome.
            MessageEntry::CallPart call;
            call.durationMs = record->duration;
            call.incoming = record->isIncoming;
            call.callResult = record->callResult;
            ghost.callPart = call;
        }
        break;
    default:
        break;
    }
    // The reply markup is not among the readings: every entry gets the
    // default markup.
    return ghost;
}

// Builds an entry without caching it. A reading for which no entry can be created gives null.
QSharedPointer<MessageEntry> MessageRepository::makeEntry(const MessageEntry::GhostDataType& ghost)
{
    MessageEntry* entry = MessageEntry::create(ghost);
    if (!entry)
        return {};
    // A look-up answered earlier for the same original text is applied at once, so an entry that
    // is read again does not lose its chat name and avatar. The info belongs to the cache and is
    // only copied from here.
    if (auto* bubble = dynamic_cast<MiniBubbleMessageEntry*>(entry)) {
        if (const MiniBubbleInfo* info = miniBubbleCache_.object(bubble->textOriginal()))
            applyMiniBubbleInfo(*bubble, *info);
    }
    if (!keepsLoadStateFromCreation(ghost))
        entry->setLoadState(ILoadable::Loaded);
    return QSharedPointer<MessageEntry>(entry);
}

// Takes ownership of the raw pointer and caches it. In contrast to makeEntry(), it leaves the load
// state as created for every type and applies no remembered mini bubble info.
QSharedPointer<MessageEntry> MessageRepository::cacheEntry(MessageEntry* entry)
{
    if (!entry)
        return {};
    return store(QSharedPointer<MessageEntry>(entry));
}

// Moves a cached entry from not loaded through Loading to Loaded. Types that need more data start
// a request here, and the matching handler sets the final state; the others are finished on the
// spot. An entry that is not cached, is already loading or is loaded is left alone.
void MessageRepository::load(qint64 messageId)
{
    const QSharedPointer<MessageEntry> entry = cachedMessage(messageId);
    if (!entry || !entry->isNotLoaded())
        return;
    // Set before a request goes out, so that a second load() during the wait does nothing and the
    // handlers recognise the entry they are to complete.
    entry->setLoadState(ILoadable::Loading);
    if (messageId == 0) {
        entry->setLoadState(ILoadable::Loaded);
        return;
    }
    switch (entry->type()) {
    case MessageEntry::Attachment:
    case MessageEntry::Image:
    case MessageEntry::Voice:
        requestAttachmentData(messageId,
                              AttachmentDataDelegate(this, [this](const AttachmentData& data) {
                                  onAttachmentDataLoaded(data);
                              }));
        break;
    case MessageEntry::Service:
        // The cast is used unchecked: an entry that reports the type Service has to be a
        // ServiceMessageEntry.
        if (entry.dynamicCast<ServiceMessageEntry>()->serviceKind() == ServiceMessageEntry::kNewDeviceKind)
            requestNewDeviceInfo(messageId);
        else
            entry->setLoadState(ILoadable::Loaded);
        break;
    case MessageEntry::Captcha:
        // The chat service may never answer: the entry then stays Loading.
        if (chatService_)
            chatService_->requestCaptchaData(
                messageId, CaptchaDataDelegate(this, [this](const ImageData& data) { onCaptchaImageLoaded(data); }));
        break;
    default:
        entry->setLoadState(ILoadable::Loaded);
        break;
    }
}

namespace {

// The core-thread half of a page request: it reads the page without
// touching the repository, which only the delivery reaches.
template <typename PageReading>
void readPage_nonGUI(const std::weak_ptr<ChatsGeneratedInterface>& weakChats,
                     const std::weak_ptr<CoreService>& weakCore, const QString& name, PageReading page,
                     const Delegate<void(const PageReading&)>& deliver)
{
    // Locked only now, as the controller may have gone between the request and the answer. In that
    // case the page is dropped and the delegate is not called.
    const std::shared_ptr<ChatsGeneratedInterface> chats = weakChats.lock();
    if (!chats) {
        qCCritical(lcMessageRepository) << name << "onChatMessagesFromMessageResult_nonGUI"
                                        << "Chat manager is not available!";
        return;
    }
    const std::shared_ptr<CoreService> core = weakCore.lock();
    const auto calls = core ? core->callsManager() : nullptr;
    const QList<qint64>& ids = page.result.messagesIds;
    for (const qint64 id : ids) {
        page.readings.append(MessageRepository::fetchMessageGhostData_nonGUI(chats.get(), calls, id));
        // A copy and not a reference, because the next append may move the readings in memory.
        const CoreApi::Int64Result reply = page.readings.last().replyMessageId;
        // Quoted messages from outside the page are read too, so that the quote can be shown. For
        // the page 10, 11, 12, where 11 replies to 4 and 12 to 10, the readings are 10, 11, 4, 12:
        // message 10 is in the page and is not read a second time for the quote.
        if (isOk(reply) && reply.value != 0 && reply.value != -1 && !ids.contains(reply.value))
            page.readings.append(MessageRepository::fetchMessageGhostData_nonGUI(chats.get(), calls, reply.value));
    }
    deliver(page);
}

}  // namespace

// Answers the id under which the page will be delivered, or 0 when nothing was asked, in which
// case the delegate is never called. The request is queued to the controller, the page is read on
// the core thread by readPage_nonGUI(), and onPageRead() finishes it on the GUI thread.
qint64 MessageRepository::requestFetchChatMessages(qint64 chatId, const FetchOptions& options,
                                                   FetchMessagesDelegate delegate)
{
    if (options.count <= 0) {
        qCWarning(lcMessageRepository) << objectName() << "requestFetchChatMessages" << "Invalid messages count";
        return 0;
    }
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (reportMissingChats(chats, "requestFetchChatMessages"))
        return 0;
    const qint64 requestId = ++lastRequestId_;
    const Delegate<void(const PageReading&)> deliver(this, [this](const PageReading& page) { onPageRead(page); });
    // The answer may come much later, so it holds only weak references and does not keep the
    // controller or the core service alive.
    const std::weak_ptr<ChatsGeneratedInterface> weakChats = chats;
    const std::weak_ptr<CoreService> weakCore = core_;
    // Read here, on the GUI thread, because the core thread must not read the object's name.
    const QString name = objectName();
    CoreCalls::queueToManager(chats, [=](ChatsGeneratedInterface& m) {
        PageReading page;
        page.chatId = chatId;
        page.options = options;
        page.requestId = requestId;
        page.delegate = delegate;
        const auto answered = [=](const CoreApi::MessagesIdsResultV2& result) {
            // The captured page is const inside the lambda, so the result goes into a copy of it.
            PageReading answer = page;
            answer.result = result;
            readPage_nonGUI(weakChats, weakCore, name, answer, deliver);
        };
        // The answer is taken in place and not sent to the GUI thread first, because the records
        // still have to be read from the core.
        m.requestChatMessagesFromMessageV5(requestId, chatId, options.relativeMessage, options.referenceMessageId,
                                           options.offset, options.count,
                                           ChatMessagesResultDelegateV4::inPlace(&m, answered));
    });
    return requestId;
}

// The GUI half of a page request. The entries are stored before the delegate is called, so its
// receiver can look up the delivered ids in the cache.
void MessageRepository::onPageRead(const PageReading& page)
{
    FetchOptions options = page.options;
    const QList<qint64>& ids = page.result.messagesIds;
    // The core may have anchored the page to another message than the one asked for. With ids 30,
    // 31, 32 and an anchor index of 1 the reference becomes 31; an index outside the list, such as
    // -1 or one into an empty page, keeps the requested one.
    if (page.result.anchorIndex >= 0 && page.result.anchorIndex < ids.size())
        options.referenceMessageId = ids.at(page.result.anchorIndex);
    for (const MessageEntry::GhostDataType& reading : page.readings)
        store(makeEntry(reading));
    FetchResult result;
    // Only the ids of the page itself; quoted messages read along with it are cached but not
    // reported.
    result.ids = ids;
    result.canFetchPrevious = page.result.hasMoreBefore;
    result.canFetchNext = page.result.hasMoreAfter;
    result.fromCache = page.result.result == CoreApi::GetChatMessagesErrorResultFromCache;
    page.delegate(page.chatId, options, result, page.requestId);
}

// Reads the message anew even when it is cached, and the new entry replaces the old one. The
// delegate receives null when no entry can be made from the reading.
void MessageRepository::requestMessage(qint64 messageId, MessageDelegate delegate)
{
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (reportMissingChats(chats, "requestMessage"))
        return;
    const QPointer<MessageRepository> self(this);
    const Delegate<void(const MessageEntry::GhostDataType&)> deliver(
        this, [this, self, messageId, delegate](const MessageEntry::GhostDataType& ghost) {
            // An answer for a repository that is no longer the registered one
            // is dropped.
            if (ServiceRegistry::instance().get<IMessageRepository>().get() != self.data())
                return;
            // The load state stays as created, so the receiver can still call load() on the entry.
            const QSharedPointer<MessageEntry> entry = cacheEntry(MessageEntry::create(ghost));
            delegate(messageId, entry);
        });
    const std::weak_ptr<CoreService> weakCore = core_;
    CoreCalls::queueToManager(chats, [deliver, weakCore, messageId](ChatsGeneratedInterface& m) {
        const std::shared_ptr<CoreService> core = weakCore.lock();
        deliver(fetchMessageGhostData_nonGUI(&m, core ? core->callsManager() : nullptr, messageId));
    });
}

// Passes the answer on without using the cache. The message id is returned with it so that the
// caller can match answer and request.
void MessageRepository::requestChatMessagesPlace(qint64 chatId, qint64 messageId, MessagesPlaceDelegate delegate)
{
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (reportMissingChats(chats, "requestChatMessagesPlace"))
        return;
    const Delegate<void(const CoreApi::ChatMessagesPlace&)> deliver(
        this, [messageId, delegate](const CoreApi::ChatMessagesPlace& place) { delegate(messageId, place); });
    CoreCalls::queueToManager(chats, [deliver, chatId, messageId](ChatsGeneratedInterface& m) {
        deliver(m.getChatMessagesPlace(chatId, messageId));
    });
}

// The found messages are read on the core thread, then cached and reported in the order of the
// search. The delegate gets the chat, start and limit that were asked for. Messages quoted by the
// found ones are not read here. A limit of 0 or less ends the call without an answer.
void MessageRepository::requestMessagesSearch(qint64 chatId, const QString& text, qint64 fromMsgId, qint64 limit,
                                              SearchMessagesDelegate delegate)
{
    if (limit <= 0) {
        qCWarning(lcMessageRepository) << objectName() << "requestMessagesSearch" << "Invalid messages count";
        return;
    }
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (reportMissingChats(chats, "requestMessagesSearch"))
        return;
    using Readings = QVector<MessageEntry::GhostDataType>;
    const Delegate<void(const Readings&)> deliver(this, [this, chatId, fromMsgId, limit, delegate](const Readings& found) {
        QList<qint64> ids;
        for (const MessageEntry::GhostDataType& reading : found) {
            ids.append(reading.id);
            store(makeEntry(reading));
        }
        delegate(chatId, fromMsgId, limit, ids);
    });
    const std::weak_ptr<CoreService> weakCore = core_;
    CoreCalls::queueToManager(chats, [=](ChatsGeneratedInterface& m) {
        const auto answered = [&m, weakCore, deliver](const CoreApi::IntResult& res, qint64 answeredChatId,
                                                      qint64 answeredFrom, qint64 answeredLimit,
                                                      const QList<qint64>& found) {
            // A failed search is logged but still delivered with whatever ids came along, so the
            // caller gets its answer. In requestAttachmentsByType() a failure ends without one.
            if (!isOk(res))
                qCWarning(lcMessageRepository) << "onMessagesSearch_nonGUI" << "Search failed!" << apiResultName(res.code)
                                               << "in chat" << answeredChatId << "fromMsgId:" << answeredFrom
                                               << "limit:" << answeredLimit;
            const std::shared_ptr<CoreService> core = weakCore.lock();
            const auto calls = core ? core->callsManager() : nullptr;
            Readings readings;
            for (const qint64 id : found)
                readings.append(fetchMessageGhostData_nonGUI(&m, calls, id));
            deliver(readings);
        };
        m.requestSearchChatMessages(chatId, text, fromMsgId, limit,
                                    CoreApi::SearchChatMessagesDelegate::inPlace(&m, answered));
    });
}

// Hands out ids only: nothing is read or cached, so a receiver that needs the entries has to
// request them itself.
void MessageRepository::requestAttachmentsByType(qint64 chatId, const CoreApi::SearchFilter& filter,
                                                 SearchMessagesDelegate delegate)
{
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (reportMissingChats(chats, "requestAttachmentsByType"))
        return;
    const CoreApi::SearchChatMessagesDelegate answered(
        this, [delegate](const CoreApi::IntResult& result, qint64 answeredChatId, qint64 fromMessageId, qint64 limit,
                         const QList<qint64>& found) {
            if (!isOk(result)) {
                qCWarning(lcMessageRepository) << "onAttachmentsByType_nonGUI" << "Core call failed!"
                                               << apiResultName(result.code);
                return;
            }
            delegate(answeredChatId, fromMessageId, limit, found);
        });
    CoreCalls::queueToManager(chats, [chatId, filter, answered](ChatsGeneratedInterface& m) {
        // One request without paging: it starts from message id 0, and one answer is asked for at
        // most 999 messages.
        m.requestSearchChatMessagesV2(chatId, filter, 0, kAttachmentsByTypeLimit, answered);
    });
}

void MessageRepository::requestMessageThumbnailData(qint64 messageId, MessageThumbnailDelegate delegate)
{
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (reportMissingChats(chats, "requestMessageThumbnailData"))
        return;
    const QSharedPointer<MessageEntry> entry = cachedMessage(messageId);
    if (entry && (entry->type() == MessageEntry::TextWithPreview || entry->type() == MessageEntry::MiniBubble)) {
        // Entries of these two types carry the picture themselves. The bytes are taken here
        // because entries may be read only on the GUI thread.
        const QByteArray bytes = entry->thumbnailData();
        // Goes through the controller's queue although nothing is read from it, so that the
        // delegate is called in the same way as in the other branch.
        CoreCalls::queueToManager(chats, [delegate, messageId, bytes](ChatsGeneratedInterface&) {
            delegate(messageId, bytes);
        });
        return;
    }
    CoreCalls::queueToManager(chats, [delegate, messageId](ChatsGeneratedInterface& m) {
        const CoreApi::ByteArrayResult thumbnail = m.getMessageThumbnail(messageId);
        // A failed reading is answered with empty bytes, so the delegate is called in either case.
        delegate(messageId, isOk(thumbnail) ? thumbnail.value : QByteArray());
    });
}

// Reads the current state from the core and not from the cached entry. The delegate is called even
// when the reading fails; each value then carries the failure code.
void MessageRepository::requestAttachmentData(qint64 messageId, AttachmentDataDelegate delegate)
{
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (reportMissingChats(chats, "requestAttachmentData"))
        return;
    CoreCalls::queueToManager(chats, [delegate, messageId](ChatsGeneratedInterface& m) {
        const CoreApi::MessageInfoResult info = m.getMessageInfo(messageId);
        AttachmentData data;
        data.messageId = messageId;
        data.filePath = {info.code, info.value.contentFileName};
        data.fileSize = {info.code, info.value.contentFileSize};
        data.contentState = {info.code, info.value.contentState};
        data.progress = {info.code, info.value.progress};
        data.thumbnail = m.getMessageThumbnail(messageId);
        delegate(data);
    });
}

// Finishes what load() began for attachments, images and voice messages. An answer is dropped when
// the entry has left the cache or is not waiting any more, which also covers a second answer for
// the same message.
void MessageRepository::onAttachmentDataLoaded(const AttachmentData& data)
{
    const QSharedPointer<MessageEntry> entry = cachedMessage(data.messageId);
    if (!entry || !entry->isLoading())
        return;
    if (const auto attachment = entry.dynamicCast<AttachmentMessageEntry>())
        attachment->setAttachmentData(data);
    if (const auto voice = entry.dynamicCast<VoiceMessageEntry>()) {
        if (chatService_) {
            // Waiting for the file info must not keep the entry alive. The answer goes to this
            // very object, even if another one has taken its place in the cache meanwhile.
            const QWeakPointer<VoiceMessageEntry> held = voice;
            chatService_->requestVoiceFileInfo(
                voice->voiceUrl().path(QUrl::FullyDecoded),
                VoiceFileInfoDelegate(this, [this, held](qint64 duration, const QByteArray& levels) {
                    const QSharedPointer<VoiceMessageEntry> target = held.toStrongRef();
                    if (!target)
                        return;
                    target->setDuration(duration);
                    target->setLevels(levels);
                    emit messageChanged(target->id());
                }));
        } else {
            qCCritical(lcMessageRepository) << objectName() << "onAttachmentDataLoaded"
                                            << "Chat service is not available!";
        }
    }
    // Set without waiting for the duration and levels of a voice message, which follow later with
    // a messageChanged of their own. The state is final before the signal, so a listener sees the
    // finished entry.
    entry->setLoadState(ILoadable::Loaded);
    emit messageChanged(data.messageId);
    // Replies quoting the attachment refresh their quote.
    for (const QSharedPointer<MessageEntry>& reply : cachedRepliesTo(data.messageId))
        emit messageChanged(reply->id());
}

// Only a successful reading is delivered. After a failed one the entry stays Loading without
// device data, and load() does not ask again.
void MessageRepository::requestNewDeviceInfo(qint64 messageId)
{
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (reportMissingChats(chats, "requestNewDeviceInfo"))
        return;
    const Delegate<void(qint64, const CoreApi::MessageNewDeviceInfo&)> loaded(
        this, [this](qint64 id, const CoreApi::MessageNewDeviceInfo& info) { onNewDeviceInfoLoaded(id, info); });
    CoreCalls::queueToManager(chats, [loaded, messageId](ChatsGeneratedInterface& m) {
        const CoreApi::MessageNewDeviceInfoResult info = m.getMessageNewDeviceInfo(messageId);
        if (isOk(info))
            loaded(messageId, info.value);
    });
}

void MessageRepository::onNewDeviceInfoLoaded(qint64 messageId, const CoreApi::MessageNewDeviceInfo& info)
{
    // Stays Loading, so it is not asked again.
    const QSharedPointer<MessageEntry> entry = cachedMessage(messageId);
    if (!entry || !entry->isLoading())
        return;
    if (const auto service = entry.dynamicCast<ServiceMessageEntry>()) {
        service->setServiceData(info.deviceId, info.device, info.address, info.third);
        emit messageChanged(messageId);
    }
}

// The captcha counterpart of onAttachmentDataLoaded(), with the same rule: only an entry still
// waiting in the cache is completed.
void MessageRepository::onCaptchaImageLoaded(const ImageData& data)
{
    const QSharedPointer<MessageEntry> entry = cachedMessage(data.messageId);
    if (!entry || !entry->isLoading())
        return;
    if (const auto captcha = entry.dynamicCast<CaptchaMessageEntry>())
        captcha->setImageUrl(data.imageUrl);
    entry->setLoadState(ILoadable::Loaded);
    emit messageChanged(data.messageId);
}

// The url is handed back with the answer so that the caller can match the two. The delegate is
// called whatever the result code is; it does not learn that code.
void MessageRepository::requestCommentsInfo(const QString& url, CommentsInfoDelegate delegate)
{
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (reportMissingChats(chats, "requestCommentsInfo"))
        return;
    const CoreApi::ChatCommentsInfoByUrlResultDelegate answered(
        this, [url, delegate](CoreApi::ChatCommentsInfoByUrlResult, int count, const QList<qint64>& commentators) {
            delegate(url, CommentsInfo{count, commentators});
        });
    CoreCalls::queueToManager(chats, [url, answered](ChatsGeneratedInterface& m) {
        m.requestChatCommentsInfoByUrl(url, answered);
    });
}

// An id that is not cached or belongs to another kind of entry ends here without a request.
void MessageRepository::requestMiniBubbleUpdate(qint64 messageId)
{
    if (const auto bubble = cachedMessage(messageId).dynamicCast<MiniBubbleMessageEntry>())
        requestMiniBubbleUpdate(bubble);
}

// Entries with the same original text share one look-up. If entries 7 and 9 hold the same link, 7
// asks the core, 9 only joins the list, and the one answer updates both.
void MessageRepository::requestMiniBubbleUpdate(const QSharedPointer<MiniBubbleMessageEntry>& entry)
{
    if (!entry)
        return;
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (reportMissingChats(chats, "requestMiniBubbleUpdate"))
        return;
    const QString key = entry->textOriginal();
    const qint64 now = clock_();
    // A look-up the core never answered stops blocking the link after a while.
    const bool inFlight = pendingMiniBubbles_.contains(key) && now - pendingSince_.value(key) < kMiniBubblePendingMs;
    // Has to follow the inFlight test: with the id added first, the key would be present even for
    // a first request. Ids from a look-up that ran out of time stay in the list and are served by
    // the next answer.
    pendingMiniBubbles_[key].append(entry->id());
    if (inFlight)
        return;
    // Only a look-up that is really sent restarts the time; entries that merely join do not
    // prolong the wait.
    pendingSince_.insert(key, now);
    const MessageMiniBubbleInfoResultDelegate answered(
        this, [this, key](CoreApi::MessageMiniBubbleInfoResult, const QString& internalUrl,
                          const QString& chatDisplayName, const QByteArray& avatar) {
            onMiniBubbleInfoReceived(key, {internalUrl, chatDisplayName, avatar});
        });
    const qint64 messageId = entry->id();
    CoreCalls::queueToManager(chats, [messageId, answered](ChatsGeneratedInterface& m) {
        m.requestMessageMiniBubbleInfo(messageId, answered);
    });
}

// Fills the entry without announcing it; a caller that changes a visible entry emits
// messageChanged itself.
void MessageRepository::applyMiniBubbleInfo(MiniBubbleMessageEntry& entry, const MiniBubbleInfo& info)
{
    entry.setChatDisplayName(info.chatDisplayName);
    entry.setInternalUrl(info.internalUrl);
    entry.setAvatarData(info.avatar);
    QUrl avatarUrl;
    avatarUrl.setScheme(QStringLiteral("image"));
    avatarUrl.setHost(entityImageProviderId());
    avatarUrl.setPath(QStringLiteral("/chat"));
    // The avatar is addressed by message and not by chat: for entry 42 the url has the image
    // scheme, the provider id as host, the path /chat and the query messageId=42.
    avatarUrl.setQuery(QUrlQuery{{QStringLiteral("messageId"), QString::number(entry.id())}});
    entry.setAvatarUrl(avatarUrl);
}

void MessageRepository::onMiniBubbleInfoReceived(const QString& key, const MiniBubbleInfo& info)
{
    // The list is taken out before the loop, so a listener that asks again on messageChanged
    // starts a new look-up and does not change the list being walked. A late second answer finds
    // nothing waiting and only refreshes the remembered info.
    const QVector<qint64> waiting = pendingMiniBubbles_.take(key);
    pendingSince_.remove(key);
    for (const qint64 messageId : waiting) {
        if (const auto bubble = cachedMessage(messageId).dynamicCast<MiniBubbleMessageEntry>()) {
            applyMiniBubbleInfo(*bubble, info);
            emit messageChanged(messageId);
        }
    }
    // The cache takes ownership of the new object. makeEntry() uses it for entries with the same
    // text that are built later.
    miniBubbleCache_.insert(key, new MiniBubbleInfo(info), 1);
}

// The list per contact is bounded, and the oldest ids give way. If the limit were 3 and 1, 2, 3
// were waiting, adding 4 would remove 3 - 3 + 1 = 1 id and leave 2, 3, 4. A dropped message gets
// no messageChanged when the contact arrives.
void MessageRepository::addMessageWaitingForContact(qint64 contactId, qint64 messageId)
{
    QVector<qint64>& waiting = contactWaiters_[contactId];
    if (waiting.size() >= kMaxWaitersPerContact)
        waiting.remove(0, waiting.size() - kMaxWaitersPerContact + 1);
    waiting.append(messageId);
}

void MessageRepository::onContactLoaded(const QSharedPointer<Contact>& contact)
{
    if (!contact)
        return;
    // Taken out before the signals, so each waiting id is announced once and a listener may
    // register again while the loop runs.
    const QVector<qint64> waiting = contactWaiters_.take(contact->id());
    for (const qint64 messageId : waiting)
        emit messageChanged(messageId);
}

// Updates the existing image entry in place. The entry is looked up when the answer arrives, so
// one that was replaced meanwhile still gets the sizes, while one that left the cache is passed
// over. A failed reading changes nothing.
void MessageRepository::requestImageResizes(qint64 messageId)
{
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (!chats) {
        qCCritical(lcMessageRepository) << "requestImageResizes" << "Chat manager is not available!";
        return;
    }
    const Delegate<void(const CoreApi::ImageMessageResizesResult&)> loaded(
        this, [this, messageId](const CoreApi::ImageMessageResizesResult& resizes) {
            if (const auto image = cachedMessage(messageId).dynamicCast<ImageMessageEntry>()) {
                image->setResizes(resizes);
                emit messageChanged(messageId);
            }
        });
    CoreCalls::queueToManager(chats, [loaded, messageId](ChatsGeneratedInterface& m) {
        const CoreApi::ImageMessageResizesResult resizes = m.getImageMessageResizes(messageId);
        if (isOk(resizes))
            loaded(resizes);
    });
}

// Uses only core_ from the repository, which lets the notification handlers call it on the core
// thread.
MessageEntry::GhostDataType MessageRepository::read_nonGUI(qint64 messageId) const
{
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    const std::shared_ptr<CoreService> core = core_.lock();
    return fetchMessageGhostData_nonGUI(chats.get(), core ? core->callsManager() : nullptr, messageId);
}

namespace {

// The counterpart of reportMissingChats() for the core thread: it logs the constant name in place
// of the object's own.
bool reportMissingChats_nonGUI(const std::shared_ptr<ChatsGeneratedInterface>& chats, const char* operation)
{
    if (chats)
        return false;
    qCCritical(lcMessageRepository) << kRepositoryName << operation << "Chat manager is not available!";
    return true;
}

}  // namespace

// Reads the message, and the one it quotes, on the core thread and leaves everything else to the
// GUI thread. There the chat is loaded and both entries are stored before messageAdded, so a
// listener finds them in the cache. Without the chat repository only the loading of the chat is
// skipped.
void MessageRepository::onMessageAdded_nonGUI(qint64 chatId, qint64 messageId)
{
    if (reportMissingChats_nonGUI(chatsManager(), "onMessageAdded_nonGUI"))
        return;
    const MessageEntry::GhostDataType message = read_nonGUI(messageId);
    utility::optional<MessageEntry::GhostDataType> replied;
    if (isOk(message.replyMessageId) && isReply(message.replyMessageId.value))
        replied = read_nonGUI(message.replyMessageId.value);
    postFunc(this, [this, chatId, messageId, message, replied] {
        if (const auto chats = ServiceRegistry::instance().get<ChatRepository>())
            chats->load(chats->getChatById(chatId));
        else
            qCCritical(lcMessageRepository) << objectName() << "onMessageAdded_nonGUI"
                                            << "Chat repository is not available!";
        store(makeEntry(message));
        if (replied)
            store(makeEntry(*replied));
        emit messageAdded(chatId, messageId);
    });
}

void MessageRepository::onMessageChanged_nonGUI(qint64, qint64 messageId)
{
    // Without the controller the reading would hold only the id and the
    // cached entry would lose its content.
    if (reportMissingChats_nonGUI(chatsManager(), "onMessageChanged_nonGUI"))
        return;
    // Read before it is known whether anyone needs it, because the cache may be asked only on the
    // GUI thread. A message that is not cached is not brought in by a change.
    const MessageEntry::GhostDataType message = read_nonGUI(messageId);
    postFunc(this, [this, messageId, message] {
        // Holders of the old object keep it as it was.
        if (!cachedMessage(messageId))
            return;
        store(makeEntry(message));
        emit messageChanged(messageId);
    });
}

// Reads again all cached call entries that have no outcome yet, because the notification does not
// tell which message it concerns. If 5 and 8 lack one and the history now has a record for 8, only
// 8 is replaced and announced.
void MessageRepository::onCallRecordAdded()
{
    QVector<qint64> ids;
    for (const QSharedPointer<MessageEntry>& cached : messageCache_.entities()) {
        const auto call = cached.dynamicCast<CallMessageEntry>();
        if (call && !call->hasCallRecord())
            ids.append(call->id());
    }
    if (ids.isEmpty())
        return;
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (reportMissingChats(chats, "onCallRecordAdded"))
        return;
    const std::shared_ptr<CoreService> core = core_.lock();
    const auto calls = core ? core->callsManager() : nullptr;
    using Readings = QVector<MessageEntry::GhostDataType>;
    const Delegate<void(const Readings&)> reread(this, [this](const Readings& readings) {
        for (const MessageEntry::GhostDataType& reading : readings) {
            // The entry may have left the cache while the reading was under way; it is not brought
            // back.
            if (!cachedMessage(reading.id))
                continue;
            store(makeEntry(reading));
            emit messageChanged(reading.id);
        }
    });
    CoreCalls::queueToManager(chats, [reread, calls, ids](ChatsGeneratedInterface& m) {
        Readings readings;
        for (const qint64 id : ids) {
            MessageEntry::GhostDataType reading = fetchMessageGhostData_nonGUI(&m, calls, id);
            // Without a record the entry would be rebuilt with nothing new, so it is left out and
            // causes no messageChanged.
            if (reading.callPart)
                readings.append(std::move(reading));
        }
        if (!readings.isEmpty())
            reread(readings);
    });
}

// The entries leave the cache before the signal, so a listener no longer finds them. Their ids may
// remain in the reply index, where cachedRepliesTo() drops them when it meets them.
void MessageRepository::onMessagesRemoved(qint64 chatId, const QList<qint64>& messagesIds)
{
    for (const qint64 id : messagesIds)
        messageCache_.remove(id);
    emit messagesRemoved(chatId, messagesIds);
}

// Updates the cached object in place, so its holders see the new status, unlike after
// onMessageChanged_nonGUI(). A message that is not cached is ignored and causes no signal.
void MessageRepository::onMessageDeliveryStatusChanged_nonGUI(qint64, qint64 messageId)
{
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (reportMissingChats_nonGUI(chats, "onMessageDeliveryStatusChanged_nonGUI"))
        return;
    const CoreApi::MessageDeliveryStatusResult status = chats->getMessageDeliveryStatus(messageId);
    const CoreApi::DateTimeResult dateTime = chats->getMessageDateTime(messageId);
    postFunc(this, [this, messageId, status, dateTime] {
        const QSharedPointer<MessageEntry> entry = cachedMessage(messageId);
        if (!entry)
            return;
        // An uploaded message takes the time it got on upload.
        if (isOk(status) && status.value == 0)
            entry->setDateTime(dateTime);
        // The record is rebuilt because the entry takes a plain integer result; the code goes
        // along, so a failed reading stays recognisable.
        entry->setDeliveryStatus(CoreApi::IntResult{status.code, status.value});
        emit messageChanged(messageId);
    });
}

// The file path is read together with the state, and both are set before the one messageChanged.
// An entry that is no attachment gets neither an update nor a signal.
void MessageRepository::onMessageContentStateChanged_nonGUI(qint64, qint64 messageId)
{
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (reportMissingChats_nonGUI(chats, "onMessageContentStateChanged_nonGUI"))
        return;
    const CoreApi::MessageContentStateResult state = chats->getMessageContentState(messageId);
    const CoreApi::StringResult fileName = chats->getMessageContentFileName(messageId);
    postFunc(this, [this, messageId, state, fileName] {
        const auto attachment = cachedMessage(messageId).dynamicCast<AttachmentMessageEntry>();
        if (!attachment)
            return;
        attachment->setFilePath(fileName);
        attachment->setContentState(state);
        emit messageChanged(messageId);
    });
}

void MessageRepository::onMessageContentProgressChanged_nonGUI(qint64, qint64 messageId)
{
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (reportMissingChats_nonGUI(chats, "onMessageContentProgressChanged_nonGUI"))
        return;
    const CoreApi::Int64Result percent = chats->getMessageFileProgress(messageId);
    postFunc(this, [this, messageId, percent] {
        const QSharedPointer<MessageEntry> entry = cachedMessage(messageId);
        if (!entry)
            return;
        // Only attachments store the progress, but messageChanged goes out for any cached entry.
        if (const auto attachment = entry.dynamicCast<AttachmentMessageEntry>())
            attachment->setProgressPercent(percent);
        emit messageChanged(messageId);
    });
}

// Also caches a message that was not cached before, unlike onMessageChanged_nonGUI(), because the
// signal hands out the entry itself. Message id 0 means there is no last message, and the signal
// then carries a null entry.
void MessageRepository::onLastChatMessageChanged_nonGUI(qint64 chatId, qint64 messageId)
{
    if (reportMissingChats_nonGUI(chatsManager(), "onLastChatMessageChanged_nonGUI"))
        return;
    const MessageEntry::GhostDataType message = read_nonGUI(messageId);
    postFunc(
        this,
        [this, chatId, messageId, message] {
            QSharedPointer<MessageEntry> entry;
            if (messageId != 0)
                entry = store(makeEntry(message));
            emit lastChatMessageChanged(chatId, entry);
        },
        QByteArray(kRepositoryName));
}

// Changes text and entities in the existing object, so everyone who holds the entry sees the edit.
// The edited mark follows from the notification itself and is not read from the core.
void MessageRepository::onMessageEdited_nonGUI(qint64, qint64 messageId)
{
    const std::shared_ptr<ChatsGeneratedInterface> chats = chatsManager();
    if (!chats)
        return;
    const CoreApi::StringResult text = chats->getMessageText(messageId);
    const CoreApi::ByteArrayResult entities = chats->getMessageTextEntities(messageId);
    postFunc(this, [this, messageId, text, entities] {
        const QSharedPointer<MessageEntry> entry = cachedMessage(messageId);
        if (!entry)
            return;
        entry->setText(text, entities);
        entry->markEdited();
        emit messageChanged(messageId);
    });
}

// The state in the signal is not used: the resizes are read again as a whole, so the entry shows
// what the core holds at the time of reading.
void MessageRepository::onMessageResizeStateChanged(qint64, qint64 messageId, qint8)
{
    requestImageResizes(messageId);
}

// Handled like a change of state, so every progress step costs one reading on the core thread.
void MessageRepository::onMessageResizeProgressChanged(qint64, qint64 messageId, qint8)
{
    requestImageResizes(messageId);
}
