/*
 * Implements the call-history half of the controller: lists, single records, deletions, and the
 * link between a call record and the service message that shows it in a chat. Reads go to the call
 * model first, and the results are then posted to uiInterchangeThread_, where view models live and
 * listeners are called. The link runs both ways: a new outgoing call writes a message into its
 * chat, and an arriving message finds or creates its record. In both directions the call id ties
 * the two together and the message id is stored on the record last, because it exists only once
 * the message has been added.
 */
#include "core/controllers/callcontroller/callcontroller.h"

#include "core/components/corethread.h"
#include "core/components/postfunc.h"
#include "core/controllers/callcontroller/callservicemessage.h"
#include "core/datamodels/callsrecordviewmodel.h"
#include "core/datamodels/disposerimpl.h"
#include "core/models/callmodelinterface.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/models/usermessagesmodelinterface.h"
#include "core/utils/dcheckmessage.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(callControllerLog)

namespace CoreApi {

namespace {

// Used to choose between a silent and a normal chat message for an outgoing call.
constexpr qint32 kEstablishedOutgoingResult = 1;
// Given to the placeholder record when no real one can be found or made.
constexpr qint32 kUnknownCallResult = 6;

// A received call service message: how the peer's call result reads here.
qint32 incomingResultOf(qint32 peerResult)
{
    // The same call has a different code on each side. A peer's 1 becomes 0 here, 2 and 3 both
    // become 5, and other codes, such as 4, pass through unchanged.
    switch (peerResult) {
    case 1:
        return 0;
    case 2:
    case 3:
        return 5;
    default:
        return peerResult;
    }
}

// A received message may only speak for an incoming call, and one sent from another device only
// for an outgoing call. Other message types fit neither and give false.
bool fitsDirection(const CallRecordEntity& record, MessageType type)
{
    return (type == MessageReceived && record.isIncoming) || (type == MessageSentFromOtherDevice && !record.isIncoming);
}

}  // namespace

void CallController::connectCallHistory()
{
    // Queued signals need their argument types registered under the names used in the signal
    // declarations, so this comes before the connections are made.
    qRegisterMetaType<CoreApi::CallResult>("CoreApi::CallResult");
    qRegisterMetaType<CacheCallInfo>("CacheCallInfo");
    CallModelInterface* model = callModel_.get();
    // The first two connections join signal to signal: the model's news is sent on as the
    // controller's own, and view models need to know only the controller.
    connections_ << connect(model, &CallModelInterface::callbackNewCallHistoryItem, this,
                            &CallController::callbackNewCallHistoryItem);
    connections_ << connect(model, &CallModelInterface::callbackCallHistoryRecordDeleted, this,
                            &CallController::callbackCallHistoryRecordInvalidated);
    connections_ << connect(model, &CallModelInterface::callbackNewOutgoingCallHistoryItem, this,
                            [this](const CacheCallInfo& info) { onNewOutgoingCallHistoryItem(info); });
    connections_ << connect(chatsModel_.get(), &ChatsModelInterface::callbackChatCallService, this,
                            [this](qlonglong chatId, const QString& data, const QDateTime&, MessageType type,
                                   const std::function<void(std::function<void(qint64)>)>& addMessageCallback) {
                                onChatCallService(chatId, data, type, addMessageCallback);
                            });
}

void CallController::dropCallRecordRequests()
{
    // Clears the weak pointers only. Tokens are left as they are, so a request already posted can
    // still answer.
    QMutexLocker lock(&callRecordDisposersMutex_);
    callRecordDisposers_.clear();
}

// ---- record lists

void CallController::postCallsViewModel(const QList<qint64>& ids, CallSelectType type,
                                        std::shared_ptr<GetRecordListDataViewModelListener> listener)
{
    if (!uiInterchangeThread_)
        return;
    // The posted work may run after the controller is gone, so it holds a guarded pointer and not
    // a raw this.
    const QPointer<CallController> self(this);
    // The view model is built inside the posted function so that it belongs to the interchange
    // thread; created outside, its slots would run on the caller's thread.
    postFunc(uiInterchangeThread_, [self, ids, type, listener]() {
        if (!self)
            return;
        // Its slots run on this thread while the screens hold it from theirs:
        // the last reference, wherever it goes, ends it here, between slots.
        const std::shared_ptr<CallsRecordViewModel> viewModel(new CallsRecordViewModel(type, ids),
                                                              [](CallsRecordViewModel* m) { m->deleteLater(); });
        // The view model is the context: once it is gone it hears nothing.
        connect(self.data(), &CallController::callbackNewCallHistoryItem, viewModel.get(),
                &CallsRecordViewModel::onCallAdded);
        connect(self.data(), &CallController::callbackCallHistoryRecordInvalidated, viewModel.get(),
                &CallsRecordViewModel::onRecordRemoved);
        // Both connections are in place before the listener sees the model, so a change made once
        // it is handed over is not missed.
        if (listener)
            listener->onRecordListDataViewModel(viewModel);
    }, QByteArrayLiteral("requestCallsDataVM"));
}

void CallController::requestCallsDataVM(CallSelectType type, qlonglong count,
                                        std::shared_ptr<GetRecordListDataViewModelListener> listener)
{
    // Tested before the model is read, as the page would have nowhere to go.
    if (!uiInterchangeThread_)
        return;
    postCallsViewModel(callModel_->getCallIdsPage(type, count), type, std::move(listener));
}

bool CallController::callNameMatches(qint64 chatId, const QString& filter)
{
    QString name;
    // Group chats are matched by their own name. Single and private chats have the peer looked up
    // and are matched by the contact's display name. The models' getters return 0 on success, so
    // any other value ends the match.
    if (chatInfo_ && !chatInfo_->isChatSingle(chatId) && !chatInfo_->isChatPrivate(chatId)) {
        if (chatsModel_->getChatName(chatId, name) != 0)
            return false;
    } else {
        qint64 contactId = 0;
        if (chatsModel_->getSingleChatPeerId(chatId, contactId) != 0
            || contactsModel_->getContactDisplayName(contactId, name) != 0)
            return false;
    }
    return name.contains(filter, Qt::CaseInsensitive);
}

void CallController::requestCallsDataVMFiltered(QString filter, CallSelectType type, qlonglong count,
                                                std::shared_ptr<GetRecordListDataViewModelListener> listener)
{
    QList<qint64> kept;
    for (qint64 id : callModel_->getCallIdsPage(type, count)) {
        const utility::optional<CallRecordEntity> record = callModel_->getCallRecordById(id);
        // An id whose record can no longer be read is left out of the list.
        if (record && callNameMatches(record->chatId, filter))
            kept.append(id);
    }
    postCallsViewModel(kept, type, std::move(listener));
}

void CallController::requestMore(qlonglong count, std::shared_ptr<RecordListDataViewModel> viewModel)
{
    // The cast gives null for a null pointer as well as for another type, so the check below
    // covers both before calls is used.
    const auto calls = std::dynamic_pointer_cast<CallsRecordViewModel>(viewModel);
    if (!viewModel || viewModel->listType() != CallsRecordViewModel::kListType || !calls) {
        DCHECK(false) << "";
        return;
    }
    // Paging continues after the last record the list holds. An empty list has no such id and
    // starts again from the first page.
    const utility::optional<qint64> last = calls->lastRecordId();
    const QList<qint64> ids = last ? callModel_->getCallIdsPageSince(*last, calls->selectType(), count)
                                   : callModel_->getCallIdsPage(calls->selectType(), count);
    if (!uiInterchangeThread_)
        return;
    // The lambda holds the shared pointer, which keeps the view model alive until the new ids are
    // appended.
    postFunc(uiInterchangeThread_, [calls, ids]() { calls->appendRecords(ids); }, QByteArrayLiteral("requestMore"));
}

// ---- single records

std::shared_ptr<Disposer> CallController::requestCallRecordData(qlonglong localCallId,
                                                                std::shared_ptr<GetCallRecordListener> listener)
{
    // The disposer goes to the caller, while the posted steps carry only its token. Cancelling
    // therefore works at any point before the final check.
    const auto disposer = std::make_shared<DisposerImpl>();
    {
        // The lock covers just the append and is released before anything is posted.
        QMutexLocker lock(&callRecordDisposersMutex_);
        callRecordDisposers_.append(disposer);
    }
    const std::shared_ptr<CancellationTokenImpl> token = disposer->cancellationToken();
    const QPointer<CallController> self(this);
    postFunc(this, [self, localCallId, listener, token]() {
        if (!self)
            return;
        // The look-up runs before the token is tested, so a missing record is announced even if
        // the request has been cancelled. In that case the listener hears nothing and
        // callbackCallHistoryRecordInvalidated is the only answer.
        const utility::optional<CallRecordEntity> record = self->callModel_->getCallRecordById(localCallId);
        if (!record) {
            emit self->callbackCallHistoryRecordInvalidated(localCallId);
            return;
        }
        if (token->isCancelled() || !self->uiInterchangeThread_)
            return;
        const CallRecordEntity found = *record;
        postFunc(self->uiInterchangeThread_, [found, listener, token]() {
            // Tested a second time because the request may be cancelled while this step waits in
            // the other thread's queue.
            if (!token->isCancelled() && listener)
                listener->onCallRecordData(found, token);
        }, QByteArrayLiteral("requestCallRecordData"));
    }, QByteArrayLiteral("requestCallRecordData"));
    return disposer;
}

void CallController::cancelCallRecordRequests()
{
    QList<std::weak_ptr<Disposer>> disposers;
    {
        QMutexLocker lock(&callRecordDisposersMutex_);
        // The list is swapped out under the lock and disposed of after it is released. Code run by
        // dispose() may then make a new request without deadlocking, and that request lands in the
        // fresh list.
        disposers.swap(callRecordDisposers_);
    }
    for (int i = disposers.size() - 1; i >= 0; --i) {
        // lock() returns null for a disposer its caller has already released, and such an entry is
        // skipped.
        if (const std::shared_ptr<Disposer> disposer = disposers.at(i).lock())
            disposer->dispose();
    }
}

// ---- deletions

void CallController::deleteCallHistoryRecord(qlonglong localCallId)
{
    // Read before the deletion, since the record holds the chat and message ids needed afterwards.
    // A messageId of 0 means no chat message is linked.
    const utility::optional<CallRecordEntity> record = callModel_->getCallRecordById(localCallId);
    callModel_->deleteCallHistoryRecord(localCallId);
    if (record && record->messageId != 0)
        messagesModel_->markMessagesRemoved(record->chatId, {record->messageId});
}

void CallController::deleteAllHistoryRecords(std::shared_ptr<RecordListDataViewModel> viewModel)
{
    // Reloading is reached through the listener interface, so the view model must implement it as
    // well as being a calls list.
    const auto listener = std::dynamic_pointer_cast<RecordListDataListener>(viewModel);
    if (!viewModel || viewModel->listType() != CallsRecordViewModel::kListType || !listener) {
        DCHECK(false) << "";
        return;
    }
    // Deletes first and posts the reload afterwards, so the list is not refilled from the old
    // records. Linked chat messages are not touched here, unlike in deleteCallHistoryRecord.
    callModel_->deleteAllCallHistoryRecords();
    if (!uiInterchangeThread_)
        return;
    postFunc(uiInterchangeThread_, [listener]() { listener->reloadList(); },
             QByteArrayLiteral("deleteAllHistoryRecords"));
}

// ---- records of call service messages

utility::optional<CallRecordEntity> CallController::getCallRecordByServiceMessageData(QString data)
{
    const utility::optional<QString> callId = CallServiceMessage::readCallId(data);
    if (!callId)
        return {};
    return callModel_->getCallRecordByCallId(*callId);
}

CallRecordEntity CallController::getOrCreateCallRecordByServiceMessageData(QString data, qlonglong messageId)
{
    if (const utility::optional<CallRecordEntity> found = getCallRecordByServiceMessageData(data))
        return *found;
    qint64 chatId = 0;
    // The message's chat is needed to create a record. If the message is unknown, the placeholder
    // below is returned.
    if (messagesModel_->getMessageChatId(messageId, chatId) == 0) {
        // The type is fixed to MessageReceived, so a record made on this path is incoming. The
        // result is ignored and the record read back from the model, so the caller gets what was
        // actually stored.
        recordOfServiceMessage(chatId, data, MessageReceived, messageId);
        if (const utility::optional<CallRecordEntity> made = getCallRecordByServiceMessageData(data))
            return *made;
    }
    CallRecordEntity placeholder;
    placeholder.isIncoming = true;
    placeholder.callResult = kUnknownCallResult;
    return placeholder;
}

utility::optional<CallRecordEntity> CallController::recordOfServiceMessage(qint64 chatId, const QString& data,
                                                                            MessageType type, qint64 messageId,
                                                                            bool* refused)
{
    // The call id is read on its own first, because a known call needs nothing more from the
    // message.
    const utility::optional<QString> callId = CallServiceMessage::readCallId(data);
    if (!callId) {
        qCWarning(callControllerLog).noquote() << objectName() << "a call service message without a call id, chat"
                                               << chatId;
        return {};
    }
    if (utility::optional<CallRecordEntity> found = callModel_->getCallRecordByCallId(*callId)) {
        // The sender is not checked against the call: a message may only
        // speak for a call of its own chat, seen from its own side.
        if (found->chatId != chatId || !fitsDirection(*found, type)) {
            qCWarning(callControllerLog).noquote() << objectName() << "a call service message of chat" << chatId
                                                   << "names a call it has no part in:" << *callId;
            // Sets refused only here. Other failures also return an empty result but leave it
            // alone, which lets onChatCallService still show those messages.
            if (refused)
                *refused = true;
            return {};
        }
        // The model and the returned copy are updated together, so the caller sees the new message
        // id without reading the record again.
        callModel_->updateCallMessageId(found->id, messageId);
        found->messageId = messageId;
        return found;
    }
    const utility::optional<CallServiceMessage> message = CallServiceMessage::read(data);
    // A new record needs the whole message to be readable and a type that tells the direction;
    // other types create nothing.
    if (!message || (type != MessageReceived && type != MessageSentFromOtherDevice))
        return {};
    CallRecordEntity record;
    record.id = -1;
    record.chatId = chatId;
    record.messageId = messageId;
    record.dateTime = message->dateTime;
    record.duration = message->duration;
    record.isIncoming = type == MessageReceived;
    // Only a received message is written from the peer's side and needs translating. A code of 2
    // is stored as 5 when received, but stays 2 when it comes from another device of this account.
    record.callResult = record.isIncoming ? incomingResultOf(message->callResult) : message->callResult;
    record.callId = message->callId;
    if (!callModel_->addCallRecord(record))
        return {};
    return record;
}

void CallController::onNewOutgoingCallHistoryItem(const CallRecordEntity& info)
{
    // Without a call id the message could not be matched to its record later, so none is written.
    if (info.callId.isEmpty())
        return;
    CallServiceMessage message;
    message.callId = info.callId;
    message.dateTime = info.dateTime;
    message.duration = info.duration;
    message.callResult = info.callResult;
    qint64 messageId = 0;
    // Only result 1 produces a normal message; every other outcome is added silently.
    const bool silent = info.callResult != kEstablishedOutgoingResult;
    // The record is linked only if the chat accepted the message and gave it a real id.
    if (chatsModel_->addChatMissedCallMessage(info.chatId, message.toText(), silent, messageId) == 0 && messageId != 0)
        callModel_->updateCallMessageId(info.id, messageId);
}

void CallController::onChatCallService(qlonglong chatId, const QString& data, MessageType type,
                                       const std::function<void(std::function<void(qint64)>)>& addMessageCallback)
{
    // Another copy of a call already shown in this chat (the caller's own
    // message coming back) would show the call twice.
    if (const utility::optional<QString> callId = CallServiceMessage::readCallId(data)) {
        const utility::optional<CallRecordEntity> known = callModel_->getCallRecordByCallId(*callId);
        qint64 shownIn = 0;
        // All of these must hold to drop the message: the call is known, belongs to this chat, has
        // a message, and that message is still found in this chat. If the earlier message can no
        // longer be found, the new one is let through.
        if (known && known->chatId == chatId && known->messageId != 0
            && messagesModel_->getMessageChatId(known->messageId, shownIn) == 0 && shownIn == chatId)
            return;
    }
    bool refused = false;
    // The message has no id yet, so 0 is passed; the callback below stores the real one once the
    // message has been added.
    const utility::optional<CallRecordEntity> record = recordOfServiceMessage(chatId, data, type, 0, &refused);
    // Shown in this chat, the message would speak for another chat's call.
    if (refused || !addMessageCallback)
        return;
    // An empty record without a refusal, for instance from unreadable data, does not stop the
    // message. It is shown without a link.
    const qint64 recordId = record ? record->id : 0;
    const QPointer<CallController> self(this);
    // The found flag decides whether to link, so the 0 used for a missing record never reaches the
    // model as an id. The guarded pointer covers an id that arrives after the controller is gone.
    addMessageCallback([self, recordId, found = bool(record)](qint64 messageId) {
        if (self && found)
            self->callModel_->updateCallMessageId(recordId, messageId);
    });
}

}  // namespace CoreApi
