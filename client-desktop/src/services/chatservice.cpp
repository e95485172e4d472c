/*
 * Carries out the message side of the chat service: sending, editing and forwarding messages,
 * moving their content, and keeping cached entries in step with exports and voice playback. A
 * request is checked on the caller's side, its arguments are copied into a function, and that
 * function runs on the chats manager's thread through queueToChats or CoreCalls. In the other
 * direction, start connects the audio repository's and the container file service's signals to
 * setters that change a cached entry and then emit the repository's messageChanged. The two
 * directions share little: the weak reference to the core and the ID of the voice message being
 * played. Repositories and services are looked up when needed, so those start connects to must be
 * registered before it runs.
 */
#include "services/chatservice.h"

#include "repositories/chatrepository.h"
#include "serviceregistry.h"
#include "services/corecalls.h"
#include "services/icontainerfileservice.h"
#include "entries/imagemessageentry.h"
#include "entries/voicemessageentry.h"
#include "repositories/iaudiodevicerepository.h"
#include "repositories/ifilerepository.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"

#include "core/controllers/uifacing/filesgeneratedinterface.h"
#include "messenger/text/textentity.h"
#include "messenger/text/voicemessagetags.h"

Q_LOGGING_CATEGORY(lcChatService, "com.zorvek.services.ChatService")

using Chats = CoreApi::ChatsGeneratedInterface;

namespace {

// The core's content states the transfer guards look for.
constexpr int kCoreUploading = 0;
constexpr int kCoreAvailableForDownload = 1;
constexpr int kCoreDownloading = 2;
// Two readings in retryContentUpload: before the start it is accepted for a forwarded message
// only, after the start it means that the upload did not get going.
constexpr int kCoreNoContent = 4;
constexpr int kCoreAvailableForUpload = 7;
// A post the service refused for good.
constexpr int kCoreStatusError = 4;

}  // namespace

// The core is kept as a weak pointer, so this service never prolongs its life. Operations lock it
// when they need it and must expect null.
ChatService::ChatService(std::shared_ptr<CoreService> core, QObject* parent)
    : IChatService(parent)
    , core_(core)
{
    // The name appears in the log lines and is also handed to postFunc by postToChats.
    setObjectName(QStringLiteral("ChatService"));
    // Qt has to know these types before a queued signal or call can carry them to another thread.
    qRegisterMetaType<NewChatParameters>();
    qRegisterMetaType<ResolvedUrlInfo>();
    qRegisterMetaType<ImageData>();
    qRegisterMetaType<InputFeedback>();
}

ChatService::~ChatService() = default;

// Call it once, after the core and the repositories are up. What is missing now is not connected
// later, and the relays are lambdas, which Qt cannot connect uniquely, so a second call would run
// them twice per signal.
void ChatService::start()
{
    connectExportRelays();
    connectChatResultHandlers();
    connectPlaybackRelays();
}

// Follows the voice player for two purposes: the played message's entry shows the player's state,
// and playedVoiceMessageId_ tells which message must take the player down with it when it
// disappears.
void ChatService::connectPlaybackRelays()
{
    const auto audio = ServiceRegistry::instance().get<IAudioDeviceRepository>();
    if (!audio)
        return;
    using Audio = IAudioDeviceRepository;
    using State = VoicePlaybackStates::State;
    // A failed answer leaves the message in Error (its position back at 0).
    // A playback that ends because another one took its place was not a
    // failure: it stops as at its end.
    const auto relay = [this](State state) {
        // The generic result parameter lets one relay serve all four signals; the value is
        // compared as an int, with 0 as success.
        return [this, state](qint64, qint64 messageId, const QString&, auto result) {
            const int value = static_cast<int>(result);
            // Interrupted counts as success for playStopped only. A stop with Interrupted sets
            // Stopped, while a start with the same result sets Error.
            const bool ok = value == 0
                            || (state == VoicePlaybackStates::Stopped
                                && value == static_cast<int>(CoreApi::AudioRecorderAndPlayerResult::Interrupted));
            // A pause keeps the ID, since a paused message still holds the player. A stop or
            // failure clears it only for the same message: if 9 has started and the stop of 5
            // arrives late, 5 becomes Stopped and the ID stays 9.
            if (ok && state != VoicePlaybackStates::Stopped)
                playedVoiceMessageId_ = messageId;
            else if (messageId == playedVoiceMessageId_)
                playedVoiceMessageId_ = 0;
            setVoiceMessageState(messageId, ok ? state : VoicePlaybackStates::Error);
        };
    };
    // A voice message removed while it plays or is paused leaves no control
    // to stop it: it stops with its message.
    // (Removed by its sender, it turns into a deleted message.)
    if (const auto messages = ServiceRegistry::instance().get<IMessageRepository>()) {
        // The ID is cleared before the player is told to stop, so a messageChanged emitted during
        // the stop finds no match and cannot stop the player a second time.
        const auto stopPlayed = [this] {
            playedVoiceMessageId_ = 0;
            if (const auto player = ServiceRegistry::instance().get<IAudioDeviceRepository>())
                player->stopPlay();
        };
        connect(messages.get(), &IMessageRepository::messagesRemoved, this,
                [this, stopPlayed](qlonglong, QList<qint64> ids) {
                    // 0 stands for no played message, so it is ruled out before the search in the
                    // removed IDs.
                    if (playedVoiceMessageId_ != 0 && ids.contains(playedVoiceMessageId_))
                        stopPlayed();
                });
        // A raw pointer is enough, because the connection ends with the repository that sends the
        // signal. A shared pointer inside the connection would make the repository keep itself
        // alive.
        IMessageRepository* const repository = messages.get();
        // This signal also comes from the setters below, at every playback progress step, so the
        // cheap ID comparison goes before the cache lookup.
        connect(repository, &IMessageRepository::messageChanged, this, [this, repository, stopPlayed](qlonglong id) {
            if (id == 0 || id != playedVoiceMessageId_)
                return;
            const QSharedPointer<MessageEntry> entry = repository->cachedMessage(id);
            if (entry && entry->type() == MessageEntry::Deleted)
                stopPlayed();
        });
    }
    connect(audio.get(), &Audio::playStarted, this, relay(VoicePlaybackStates::Playing));
    connect(audio.get(), &Audio::playResumed, this, relay(VoicePlaybackStates::Playing));
    connect(audio.get(), &Audio::playStopped, this, relay(VoicePlaybackStates::Stopped));
    connect(audio.get(), &Audio::playPaused, this, relay(VoicePlaybackStates::Paused));
    // Progress moves the shown position only; neither the playback state nor the remembered ID
    // changes here.
    connect(audio.get(), &Audio::playProgressChanged, this,
            [this](qint64, qint64 messageId, const QString&, float progress) {
                setVoiceMessageProgress(messageId, progress);
            });
}

// Translates export signals into content states of the attachment entry. The signals' second ID is
// dropped, since the entry is found by its message ID alone.
void ChatService::connectExportRelays()
{
    const std::shared_ptr<IContainerFileService> registered = ServiceRegistry::instance().get<IContainerFileService>();
    // A service given through setContainerFileService wins over the registered one. The choice is
    // made here once, so setting one after start changes nothing.
    IContainerFileService* const files = containerFileService_ ? containerFileService_.data() : registered.get();
    if (!files)
        return;
    using Files = IContainerFileService;
    using State = MessageContentStates::ContentState;
    // Makes a setter bound to one state; each connection below adapts its signal's argument list
    // to that setter.
    const auto toState = [this](State state) {
        return [this, state](qint64 messageId) { setAttachmentMessageContentState(messageId, state); };
    };
    connect(files, &Files::exportStarted, this,
            [set = toState(MessageContentStates::ContentExporting)](qint64 messageId, qint64) { set(messageId); });
    connect(files, &Files::exportProgressValueChanged, this, [this](qint64 messageId, qint64, double progress) {
        setAttachmentMessageContentProgress(messageId, progress);
    });
    // A canceled export ends in the same state as a finished one; only exportError leaves the
    // entry in ContentError.
    connect(files, &Files::exportCanceled, this,
            [set = toState(MessageContentStates::ContentAvailable)](qint64 messageId, qint64) { set(messageId); });
    connect(files, &Files::exportFinished, this,
            [set = toState(MessageContentStates::ContentAvailable)](qint64 messageId, qint64, const QString&) {
                set(messageId);
            });
    connect(files, &Files::exportError, this,
            [set = toState(MessageContentStates::ContentError)](qint64 messageId, qint64) { set(messageId); });
}

// Nothing is disconnected here: the connections of start last until the sender or this service is
// destroyed.
void ChatService::stop() {}

// Null in two cases: the core is gone, or it has no chats manager at the moment. The returned
// pointer keeps the manager alive for as long as the caller holds it.
std::shared_ptr<Chats> ChatService::chats() const
{
    const std::shared_ptr<CoreService> core = core_.lock();
    return core ? core->chatsManager() : nullptr;
}

template <typename Fn>
bool ChatService::queueToChats(const std::shared_ptr<Chats>& chats, Fn fn) const
{
    const std::weak_ptr<CoreService> core = core_;
    // The manager reference passed in is ignored in favour of a fresh read from the core. If the
    // core or its manager is gone by then, fn is dropped without a word, so a result delegate
    // inside it is never called. An operation that owes an answer in that case needs postToChats.
    return CoreCalls::queueToManager(chats, [core, fn = std::move(fn)](Chats&) mutable {
        std::shared_ptr<Chats> again;
        if (const std::shared_ptr<CoreService> service = core.lock())
            again = service->chatsManager();
        // The local shared pointer keeps the manager alive while fn runs; the core's own lock has
        // already been released.
        if (again)
            fn(*again);
    });
}

// Counts white space from both ends and cuts text and entities by the same range, so that entity
// offsets still fit. For two spaces, "hi" and one space, length is 5, lead 2, trail 1 and kept 2,
// and both are cut to 2 units from position 2.
ChatService::TrimmedText ChatService::trimMessageText(const QString& text, const QByteArray& entities)
{
    const int length = text.size();
    int lead = 0;
    while (lead < length && text.at(lead).isSpace())
        ++lead;
    // Nothing but white space, or no text at all: the result is empty, which the send and edit
    // methods take as nothing to do.
    if (lead == length)
        return {};
    int trail = 0;
    while (trail < length - lead && text.at(length - 1 - trail).isSpace())
        ++trail;
    // With nothing to cut, the entities go back byte for byte instead of through midEntities.
    if (lead == 0 && trail == 0)
        return {text, entities};
    const int kept = length - lead - trail;
    return {text.mid(lead, kept), CoreApi::TextEntity::midEntities(entities, lead, kept)};
}

void ChatService::sendTextMessage(qint64 chatId, const QString& text, const QByteArray& textEntities,
                                  qint64 replyToMessageId)
{
    const auto chats = this->chats();
    if (!chats)
        return;
    const TrimmedText trimmed = trimMessageText(text, textEntities);
    if (trimmed.text.isEmpty())
        return;
    // The entity search runs on the manager's thread, and only after trimming, because the
    // entities it takes and returns must refer to the text that is really sent.
    queueToChats(chats, [chatId, trimmed, replyToMessageId](Chats& m) {
        const QByteArray found = m.findTextEntitiesV2(trimmed.text, trimmed.entities);
        m.sendChatMessageV2(chatId, trimmed.text, found, replyToMessageId);
    });
}

void ChatService::editTextMessage(const QString& text, const QByteArray& textEntities, qint64 messageId)
{
    const auto chats = this->chats();
    if (messageId == 0 || !chats)
        return;
    const TrimmedText trimmed = trimMessageText(text, textEntities);
    if (trimmed.text.isEmpty())
        return;
    // Unlike a send, an edit passes on the caller's entities, trimmed to fit, without the
    // findTextEntitiesV2 step. Text that should gain entities must bring them along.
    queueToChats(chats, [messageId, trimmed](Chats& m) { m.editMessageV2(messageId, trimmed.text, trimmed.entities); });
}

void ChatService::sendMessageWithFile(qint64 chatId, const QString& fileName, const QString& text,
                                      qint64 replyToMessageId)
{
    queueToChats(chats(), [chatId, fileName, text, replyToMessageId](Chats& m) {
        // The reply call takes the message ID in place of the chat ID, so chatId plays no part
        // when replyToMessageId is set.
        if (replyToMessageId != 0)
            m.replyWithChatMessageWithFile(replyToMessageId, fileName, text);
        else
            m.sendChatMessageWithFile(chatId, fileName, text);
    });
}

void ChatService::sendMessageWithImage(qint64 chatId, const QString& preparedImageKey, const QString& text,
                                       qint64 replyToMessageId)
{
    const auto chats = this->chats();
    const auto files = ServiceRegistry::instance().get<IFileRepository>();
    if (!chats || !files)
        return;
    // The image is copied out before its key is removed. From here on the key is spent, even if
    // the file name turns out empty and nothing is sent; the early return above leaves it usable.
    const PreparedImage image = files->preparedImage(preparedImageKey);
    files->removePreparedImage(preparedImageKey);
    // An image message without its file would reach the peers broken.
    if (image.fileName.isEmpty()) {
        qCWarning(lcChatService).noquote() << objectName() << "sendMessageWithImage"
                                           << "No prepared image under the key, nothing sent";
        return;
    }
    // One core call serves plain messages and replies alike, with replyToMessageId passed on even
    // when it is 0.
    queueToChats(chats, [chatId, image, text, replyToMessageId](Chats& m) {
        m.sendChatImageMessageV3(chatId, image.fileName, text, replyToMessageId, image.resizes);
    });
}

void ChatService::sendVoiceMessage(qint64 chatId, const QString& fileName, const QString& text)
{
    // The voice text has no entities to keep aligned, so a plain trim is enough. An empty text
    // does not hold the message back.
    const QString trimmed = text.trimmed();
    queueToChats(chats(), [chatId, fileName, trimmed](Chats& m) { m.sendChatVoiceMessage(chatId, fileName, trimmed); });
}

void ChatService::requestShareContact(qint64 chatId, qint64 contactId)
{
    const char* const operation = "requestShareContact";
    // The checks stop at the first that fails, so a refused request writes one critical line.
    if (refused(chatId == 0, operation, "Chat ID is not valid!")
        || refused(contactId == 0, operation, "Contact ID is not valid!"))
        return;
    const auto chats = this->chats();
    if (refused(!chats, operation, "Chat manager is not available!"))
        return;
    queueToChats(chats, [chatId, contactId](Chats& m) { m.sendChatContactMessage(chatId, contactId); });
}

// The delegate is called only after the core has answered; a refused request leaves it uncalled,
// with just the log line to tell.
void ChatService::requestForwardMessages(qint64 chatId, QList<qint64> messageIds, ForwardResultDelegate result)
{
    const char* const operation = "requestForwardMessages";
    if (refused(chatId == 0, operation, "Chat ID is not valid!")
        || refused(messageIds.isEmpty(), operation, "Message IDs is empty!"))
        return;
    const auto chats = this->chats();
    if (refused(!chats, operation, "Chat manager is not available!"))
        return;
    queueToChats(chats, [chatId, messageIds, result](Chats& m) {
        // The core can forward to several chats but gets one here, so the first result is the one
        // for chatId. An empty list leaves the delegate uncalled.
        const QList<CoreApi::MessageForwardResult> results = m.forwardMessages(messageIds, {chatId});
        if (!results.isEmpty())
            result(results.first());
    });
}

void ChatService::removeChatMessages(qint64 chatId, QList<qint64> ids, CoreApi::RemoveChatMessagesResultDelegate result)
{
    // Sent through CoreCalls directly, without the second read of the manager that queueToChats
    // adds. The delegate goes to the core, which gives the answer.
    CoreCalls::postToReceiver(chats(), [chatId, ids, result](Chats& m) { m.removeChatMessages(chatId, ids, result); });
}

void ChatService::markMessageRead(qint64 messageId)
{
    queueToChats(chats(), [messageId](Chats& m) { m.setMessageReadStatus(messageId, true); });
}

void ChatService::updateChatDraft(qint64 chatId, const ChatDraft& draft)
{
    // The repository queues the core's call itself.
    const auto repository = ServiceRegistry::instance().get<ChatRepository>();
    // The manager is only tested for presence here; without one the draft is not handed to the
    // repository either.
    if (chats() && repository)
        repository->updateChatDraft(chatId, draft);
}

void ChatService::startContentDownload(qint64 messageId, qint8 resizeNumber)
{
    // A negative number asks for the message's main content, 0 and above for one resize of an
    // image.
    if (resizeNumber < 0) {
        transferInState(messageId, kCoreAvailableForDownload, &Chats::startContentDownloading);
        return;
    }
    const auto messages = messageRepository("startContentDownload");
    if (!messages)
        return;
    // Only a resize the cached image entry has and has not downloaded.
    const auto image = messages->cachedMessage(messageId).dynamicCast<ImageMessageEntry>();
    // Null for a message that is not cached as well as for one that is no image.
    if (!image)
        return;
    const QList<ImageResize> resizes = image->resizes();
    // The range test must come first, since at() needs a valid index. With three resizes, 0 to 2
    // pass and 3 is dropped.
    if (resizeNumber >= resizes.size() || resizes.at(resizeNumber).state != 0)
        return;
    queueToChats(chats(), [messageId, resizeNumber](Chats& m) { m.startResizeDownloading(messageId, resizeNumber); });
}

void ChatService::stopContentDownload(qint64 messageId)
{
    transferInState(messageId, kCoreDownloading, &Chats::stopContentDownloading);
}

void ChatService::startContentUpload(qint64 messageId)
{
    transferInState(messageId, kCoreAvailableForUpload, &Chats::startContentUploading);
}

void ChatService::stopContentUpload(qint64 messageId)
{
    transferInState(messageId, kCoreUploading, &Chats::stopContentUploading);
}

// Starts an upload again from the two states that allow it. In any other state, or when the state
// cannot be read, nothing starts and the delegate is not called.
void ChatService::retryContentUpload(qint64 messageId, ContentRetryDelegate result)
{
    queueToChats(chats(), [messageId, result](Chats& m) {
        const CoreApi::MessageContentStateResult state = m.getMessageContentState(messageId);
        if (state.code != CoreApi::APIResult::Ok)
            return;
        // Kept as a function so that the forwarded flag is read only when the state is
        // kCoreNoContent.
        const auto forwarded = [&m, messageId] {
            const CoreApi::BoolResult flag = m.getMessageForwardedFlag(messageId);
            return flag.code == CoreApi::APIResult::Ok && flag.value;
        };
        if (state.value != kCoreAvailableForUpload && !(state.value == kCoreNoContent && forwarded()))
            return;
        m.startContentUploading(messageId);
        // The core decides on the spot whether a forward's source is still
        // there; a later failure of the upload is told as any other.
        const CoreApi::MessageContentStateResult after = m.getMessageContentState(messageId);
        // False only if the state was read and is kCoreNoContent (4). A state of 0 gives true, and
        // so does a read that failed.
        result(messageId, !(after.code == CoreApi::APIResult::Ok && after.value == kCoreNoContent));
    });
}

// Sending again goes through the core's upload start, also used for content. The 4 tested here is
// a delivery status, not the content state of the same number.
void ChatService::resendMessage(qint64 messageId)
{
    queueToChats(chats(), [messageId](Chats& m) {
        const CoreApi::MessageDeliveryStatusResult status = m.getMessageDeliveryStatus(messageId);
        if (status.code == CoreApi::APIResult::Ok && status.value == kCoreStatusError)
            m.startContentUploading(messageId);
    });
}

// State test and operation sit in one queued function, so no other function queued to that thread
// can come between them. A test on the caller's side could be out of date by then.
// stopContentDownload passes 2, for example, and a message in any other state is left alone.
void ChatService::transferInState(qint64 messageId, int coreState, void (Chats::*operation)(qlonglong))
{
    queueToChats(chats(), [messageId, coreState, operation](Chats& m) {
        const CoreApi::MessageContentStateResult state = m.getMessageContentState(messageId);
        if (state.code == CoreApi::APIResult::Ok && state.value == coreState)
            (m.*operation)(messageId);
    });
}

void ChatService::requestAttachmentLimits(AttachmentLimitsDelegate result)
{
    // Both limits are read in one go on the manager's thread; without a manager the delegate stays
    // uncalled.
    queueToChats(chats(), [result](Chats& m) { result(m.getSendChatAttachSizeMax(), m.getSendChatAttachCountMax()); });
}

void ChatService::requestVoiceFileInfo(const QString& path, VoiceFileInfoDelegate result)
{
    const std::shared_ptr<CoreService> core = core_.lock();
    const auto chats = core ? core->chatsManager() : nullptr;
    // Without either manager the request ends with no answer, unlike a file that fails to open
    // further down.
    if (!chats || !core->filesManager())
        return;
    const std::weak_ptr<CoreService> weakCore = core_;
    // The chats manager lends only its thread here, which keeps the file reading off the caller's.
    // The files manager is read again there, as it may have gone since the check above.
    queueToChats(chats, [weakCore, path, result](Chats&) {
        const std::shared_ptr<CoreService> service = weakCore.lock();
        const auto files = service ? service->filesManager() : nullptr;
        const auto file = files ? files->openFile(path) : nullptr;
        // A missing files manager and a path that does not open give the same answer: duration 0
        // and an empty meter.
        if (!file) {
            result(0, QByteArray());
            return;
        }
        result(CoreApi::readOggOpusDuration(file), CoreApi::readOggOpusMeter(file));
    });
}

void ChatService::resolveTextPreviewUrl(qint64 chatId, qint64 messageId, ResolvedUrlDelegate result)
{
    const char* const operation = "resolveTextPreviewUrl";
    if (refused(chatId == 0, operation, "Chat ID is not valid!")
        || refused(messageId == 0, operation, "Message ID is not valid!"))
        return;
    const auto chats = this->chats();
    if (!chats) {
        qCWarning(lcChatService).noquote() << objectName() << operation << "No chat manager";
        return;
    }
    // Any code but IVForMessageOk becomes a default ResolvedUrlInfo, so the caller still gets an
    // answer for its message ID and must look at the info to tell the two apart.
    const CoreApi::IVForMessageResultDelegate inner(
        this, [messageId, result](CoreApi::IVForMessageResult code, const CoreApi::IVUrlInfo& info) {
            result(messageId, code == CoreApi::IVForMessageOk ? ResolvedUrlInfo(info) : ResolvedUrlInfo());
        });
    CoreCalls::postToReceiver(chats, [messageId, inner](Chats& m) { m.requestIVForMessage(messageId, inner); });
}

void ChatService::requestCaptchaData(qint64, CaptchaDataDelegate)
{
    // The delegate is never called, so no caller may wait for it.
    qCWarning(lcChatService).noquote() << Q_FUNC_INFO
                                       << "Should not be called (not applicable for this service implementation)";
}

namespace {

// The cached entry of the message as the entry type, or null.
template <typename Entry>
QSharedPointer<Entry> cachedEntry(IMessageRepository& messages, qint64 messageId)
{
    return messages.cachedMessage(messageId).template dynamicCast<Entry>();
}

}  // namespace

void ChatService::setAttachmentMessageContentProgress(qint64 messageId, double progress)
{
    const auto messages = messageRepository("setAttachmentMessageContentProgress");
    if (!messages)
        return;
    // A message that is not cached, or is no attachment, is skipped without a log line.
    if (const auto attachment = cachedEntry<AttachmentMessageEntry>(*messages, messageId)) {
        attachment->setProgress(progress);
        emit messages->messageChanged(messageId);
    }
}

void ChatService::setAttachmentMessageContentState(qint64 messageId, MessageContentStates::ContentState state)
{
    const auto messages = messageRepository("setAttachmentMessageContentState");
    if (!messages)
        return;
    const auto attachment = cachedEntry<AttachmentMessageEntry>(*messages, messageId);
    // Announced only if updateContentState reports true, so views are not refreshed for nothing.
    // The progress setters announce every call.
    if (attachment && attachment->updateContentState(state))
        emit messages->messageChanged(messageId);
}

void ChatService::setVoiceMessageProgress(qint64 messageId, float position)
{
    const auto messages = messageRepository("setVoiceMessageProgress");
    if (!messages)
        return;
    if (const auto voice = cachedEntry<VoiceMessageEntry>(*messages, messageId)) {
        voice->setPlaybackProgress(position);
        // This also reaches the messageChanged handler of connectPlaybackRelays, which acts only
        // if the entry has become a deleted message.
        emit messages->messageChanged(messageId);
    }
}

void ChatService::setVoiceMessageState(qint64 messageId, VoicePlaybackStates::State state)
{
    const auto messages = messageRepository("setVoiceMessageState");
    if (!messages)
        return;
    if (const auto voice = cachedEntry<VoiceMessageEntry>(*messages, messageId)) {
        // The state is written before the signal, so that listeners reading the entry find the new
        // one.
        voice->setState(state);
        emit messages->messageChanged(messageId);
    }
}

// Callers must test the result: the missing repository is logged here, but the null is still
// returned.
std::shared_ptr<IMessageRepository> ChatService::messageRepository(const char* operation) const
{
    auto messages = ServiceRegistry::instance().get<IMessageRepository>();
    refused(!messages, operation, "Message repository is not available!");
    return messages;
}

// Returns the condition unchanged, so a caller can test, log and leave in a single if. The
// condition states the failure, not the requirement.
bool ChatService::refused(bool condition, const char* operation, const char* text) const
{
    if (condition)
        qCCritical(lcChatService).noquote() << objectName() << operation << text;
    return condition;
}
