/*
 * Shows one chat to the view. setChatId picks chat_, most getters compute their answer from it on
 * demand, and an update is therefore mainly a change signal; notifications for other chats are
 * dropped by isBoundChat. Admin right and exclusion are cached by updateRights, which must run
 * before the signals whose getters use them. Drafts have their own state: localDraft_ is the
 * editor's newest text, and pendingDraftEchoes_ holds what was sent and has not come back, so that
 * the core's echo of the user's typing does not overwrite the editor. Repositories and services
 * are looked up at each use and may be absent.
 */
#include "presenters/chatpresenter.h"

#include "clientfeatures.h"
#include "globalconstants.h"
#include "models/chatcontactlistmodel.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "repositories/iaudiodevicerepository.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"
#include "services/ichatservice.h"
#include "services/icontainerfileservice.h"
#include "services/servicelookup.h"

#include <QSet>

#include <algorithm>

// The threshold hides debug and info messages of this category unless a logging rule turns them
// on.
Q_LOGGING_CATEGORY(lcChatPresenter, "app.ChatPresenter", QtWarningMsg)

namespace {

// Drafts sent to the core and not yet echoed, at most: typing faster than the
// core stores them leaves only the newest waiting to follow. Forgetting the
// oldest instead would take their late echoes for changes made elsewhere and
// put the editor back to them.
constexpr int kMaxPendingDraftEchoes = 64;

// The result can be null, so callers test it. The returned shared_ptr keeps the repository alive
// while the caller works with it.
std::shared_ptr<ChatRepository> presenterChatRepository() { return ServiceRegistry::instance().get<ChatRepository>(); }
std::shared_ptr<ContactRepository> presenterContactRepository()
{
    return ServiceRegistry::instance().get<ContactRepository>();
}
std::shared_ptr<IMessageRepository> presenterMessageRepository()
{
    return ServiceRegistry::instance().get<IMessageRepository>();
}

}  // namespace

// Each source is optional, and a missing one costs only its own connections. They are made just
// once, so a repository or service registered later is not heard by this presenter.
ChatPresenter::ChatPresenter(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("ChatPresenter"));
    if (const auto chats = presenterChatRepository()) {
        ChatRepository* r = chats.get();
        connect(r, &ChatRepository::chatDataLoaded, this, &ChatPresenter::onChatDataLoaded);
        connect(r, &ChatRepository::chatNameChanged, this, &ChatPresenter::onChatNameChanged);
        connect(r, &ChatRepository::chatAvatarUrlChanged, this, &ChatPresenter::onChatAvatarUrlChanged);
        connect(r, &ChatRepository::chatMembersChanged, this, &ChatPresenter::onChatMembersChanged);
        connect(r, &ChatRepository::chatJoinUrl, this, &ChatPresenter::onJoinUrlChanged);
        connect(r, &ChatRepository::chatUpdateError, this, &ChatPresenter::onChatUpdateError);
        connect(r, &ChatRepository::chatDraftChanged, this, &ChatPresenter::onChatDraftChanged);
        connect(r, &ChatRepository::chatMutedChanged, this, &ChatPresenter::onChatMutedChanged);
        connect(r, &ChatRepository::chatJoined, this, &ChatPresenter::onJoinedChanged);
        connect(r, &ChatRepository::chatUnreadMessageCountChanged, this, &ChatPresenter::onUnreadMessageCountChanged);
        connect(r, &ChatRepository::chatIVInfoLoaded, this, &ChatPresenter::onChatIVInfoLoaded);
        connect(r, &ChatRepository::chatClosedAndDeletedNotify, this, &ChatPresenter::onChatClosedAndDeletedNotify);
        connect(r, &ChatRepository::deleteChatResult, this, &ChatPresenter::onDeleteChatResult);
        connect(r, &ChatRepository::closeGroupResult, this, &ChatPresenter::onCloseGroupResult);
        connect(r, &ChatRepository::leaveGroupResult, this, &ChatPresenter::onLeaveGroupResult);
        connect(r, &ChatRepository::setChatAdminResult, this, &ChatPresenter::onSetChatAdminResult);
        connect(r, &ChatRepository::clearChatMessagesResult, this, &ChatPresenter::onClearHistoryResult);
    }
    if (const auto contacts = presenterContactRepository())
        connect(contacts.get(), &ContactRepository::contactDataChanged, this, &ChatPresenter::onContactChanged);
    if (IChatService* service = ChatServiceLookup::current())
        connect(service, &IChatService::inputFeedbackReceived, this, &ChatPresenter::onInputFeedbackReceived);
    if (IContainerFileService* files = ContainerFileServiceLookup::current())
        connect(files, &IContainerFileService::exportNotOpened, this, &ChatPresenter::onExportNotOpened);
    if (const auto devices = ServiceRegistry::instance().get<IAudioDeviceRepository>()) {
        connect(devices.get(), &IAudioDeviceRepository::recordStarted, this, &ChatPresenter::onVoiceRecordStarted);
        connect(devices.get(), &IAudioDeviceRepository::recordStopped, this, &ChatPresenter::onVoiceRecordStopped);
        connect(devices.get(), &IAudioDeviceRepository::recordCanceled, this, &ChatPresenter::onVoiceRecordCanceled);
        // voicePlayedId_ is the message whose playback the destructor has to stop. With 12 stored,
        // a start reported for 15 or a nonzero result for 12 clears it, so playback that has
        // passed to another message is not stopped from here.
        connect(devices.get(), &IAudioDeviceRepository::playStarted, this,
                [this](qint64, qint64 messageId, const QString&, CoreApi::AudioRecorderAndPlayerResult result) {
                    if (messageId != voicePlayedId_ || int(result) != 0)
                        voicePlayedId_ = 0;
                });
        // The stop of a different message says nothing about the stored one, so the ids are
        // compared first.
        connect(devices.get(), &IAudioDeviceRepository::playStopped, this,
                [this](qint64, qint64 messageId, const QString&, CoreApi::AudioRecorderAndPlayerResult) {
                    if (messageId == voicePlayedId_)
                        voicePlayedId_ = 0;
                });
    }
    connect(this, &ChatPresenter::messageDisplayed, this, &ChatPresenter::onMessageDisplayed);
}

// chat_ is still set while this body runs, which sendDraft needs to address the draft to the right
// chat.
ChatPresenter::~ChatPresenter()
{
    // What was typed last goes to the core even if the chat is left before
    // the earlier drafts came back.
    if (draftWaiting_)
        sendDraft(localDraft_);
    // A voice message left playing or paused would have no control left
    // to stop it.
    if (voicePlayedId_ != 0) {
        if (const auto devices = ServiceRegistry::instance().get<IAudioDeviceRepository>())
            devices->stopPlay();
    }
}

// Reads an id from a value supplied by the view. The wrapper type Int64 is unpacked directly,
// everything else goes through QVariant's number conversion: "15" gives 15, while "abc" or a
// missing map key gives 0, which stands for no message.
qint64 ChatPresenter::idFromVariant(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<Int64>())
        return value.value<Int64>();
    bool ok = false;
    const qint64 id = value.toLongLong(&ok);
    return ok ? id : 0;
}

qint64 ChatPresenter::boundChatId() const { return chat_ ? chat_->id() : 0; }

Int64 ChatPresenter::chatId() const { return boundChatId(); }

// Id 0 never matches, so a notification without a chat is ignored whether or not one is bound.
bool ChatPresenter::isBoundChat(qlonglong chatId) const { return chatId != 0 && chat_ && chat_->id() == chatId; }

bool ChatPresenter::isBoundChat(const QSharedPointer<Chat>& chat) const { return chat && isBoundChat(chat->id()); }

// Switches to another chat, or to none with id 0. What belongs to the old chat is settled first: a
// waiting draft is sent, a running recording is cancelled, and one still starting is only marked
// Canceling. Then the new chat is bound, the draft state is emptied and the properties are
// announced.
void ChatPresenter::setChatId(Int64 id)
{
    // Setting the same id again changes nothing, so it neither reloads the chat nor drops the
    // draft state.
    if (qint64(id) == boundChatId())
        return;
    // Has to come before chat_ changes: sendDraft addresses the draft by boundChatId and would
    // otherwise store it in the new chat.
    if (draftWaiting_)
        sendDraft(localDraft_);
    // A recording belongs to the chat it was started in.
    if (voiceRecordState_ == Recording)
        cancelVoiceRecord();
    else if (voiceRecordState_ == Starting)
        voiceRecordState_ = Canceling;
    const auto chats = presenterChatRepository();
    if (!chats) {
        qCCritical(lcChatPresenter) << Q_FUNC_INFO << "Unable to access chat repository";
        chat_.reset();
    } else if (id != 0) {
        chat_ = chats->getChatById(id);
        if (chat_ && chat_->isNotLoaded())
            chats->load(chat_);
    } else {
        chat_.reset();
    }
    emit chatIdChanged();

    // The queue describes the old chat's drafts. If it were kept, an equal draft in the new chat
    // would pass for an echo and never reach the editor.
    localDraft_ = ChatDraft();
    pendingDraftEchoes_.clear();
    draftWaiting_ = false;

    if (chat_ && chats) {
        // Only requests; the address comes back through onJoinUrlChanged, which checks that the
        // chat is still the bound one.
        if (chat_->type() == Chat::Channel)
            chats->requestChatJoinUrl(chat_->id());
        if (chat_->isCommentChat())
            chats->requestIVForCommentsChat(chat_->id());
    }
    // The model exists only once chatMembers() has been asked for. It is cleared first, so that no
    // rows of the old chat remain when the new one is null.
    if (membersModel_) {
        membersModel_->clear();
        if (chat_)
            membersModel_->setChatMembers(chat_->members());
    }
    initProperties();
    updateRights();
}

QList<ChatMember> ChatPresenter::chatMemberList() const
{
    return chat_ ? chat_->members() : QList<ChatMember>();
}

// Brings the derived state in line with chat_ and announces the properties. It runs on a change of
// chat, when the chat's data arrives and when the user's own contact changes, so it must bear
// being repeated for the same chat.
void ChatPresenter::initProperties()
{
    QList<ChatMember> members;
    if (!presenterChatRepository())
        qCCritical(lcChatPresenter).noquote() << objectName() << "initProperties" << "Chat repository is not available!";
    else
        members = chatMemberList();

    // The first member is taken as the other party, so a single chat's member list has to start
    // with that contact. An empty list, as before the data has arrived, leaves the chat without a
    // contact.
    if (chat_ && chat_->type() == Chat::SingleChat && !members.isEmpty()) {
        setSingleChatContactId(members.first().contactId);
        // The rights depend on the user's own contact. A later contactDataChanged for it runs
        // initProperties again through onContactChanged.
        if (const auto contacts = presenterContactRepository())
            contacts->load(contacts->getMyContact());
    } else if (singleChatContactId_ != 0) {
        singleChatContactId_ = 0;
        emit singleChatContactIdChanged();
    }
    updateRights();
    // A selection does not survive this, even if the chat stays the same; its signals are sent
    // only if there was something to drop.
    if (!selection_.isEmpty()) {
        selection_.clear();
        emitSelectionSignals();
    }
    // Sent without comparing, because no old values are kept to compare with. They follow
    // updateRights, so a getter read from a slot already sees the new rights.
    emit chatTypeChanged();
    emit chatEncryptedChanged();
    emit broadcastChanged();
    emit commentChatChanged();
    emit deviceBotChatChanged();
    emit chatNameChanged();
    emit chatAvatarUrlChanged();
    emit chatMutedChanged();
    emit canSearchChanged();
    emit canLeaveChatChanged();
    emit canOpenDetailsChanged();
    emit showFilesAndMediaChanged();
    emit showMemberListChanged();
    emit membersChanged();
    emit membersCountChanged();
    emit unreadMessageCountChanged();
    emit draftChanged();
}

// Refreshes the two cached flags, each with its signal only on a real change. Without a chat the
// flags keep their last values, so canSendMessage and canEditChatProperties test chat_ before
// using them.
void ChatPresenter::updateRights()
{
    const auto contacts = presenterContactRepository();
    if (contacts && chat_) {
        // getMyContact has to return an object here. Its id may be 0, which canCall and
        // onContactChanged treat as no known user.
        const qint64 self = contacts->getMyContact()->id();
        const bool admin = chat_->isMemberAdmin(self);
        if (admin != hasAdminRights_) {
            hasAdminRights_ = admin;
            emit adminRightsChanged();
        }
        const bool closed = chat_->isMemberExcluded(self);
        if (closed != chatClosed_) {
            chatClosed_ = closed;
            emit chatClosedChanged();
        }
    }
    // These answers also depend on the chat's type, encryption and contact, which the flags above
    // do not cover, so they are announced on every run.
    emit canCallChanged();
    emit canEditChatPropertiesChanged();
    if (chat_) {
        emit canSendMessageChanged();
        emit canSendAttachmentChanged();
    }
}

// Keeps the contact object along with the id, because canSendMessage asks it whether the contact
// is blocked.
void ChatPresenter::setSingleChatContactId(qint64 id)
{
    if (id == singleChatContactId_)
        return;
    singleChatContactId_ = id;
    if (id != 0) {
        if (const auto contacts = presenterContactRepository())
            singleChatContact_ = contacts->getContactById(id);
    }
    emit singleChatContactIdChanged();
}

int ChatPresenter::chatType() const { return chat_ ? chat_->type() : Chat::UnknownChat; }

bool ChatPresenter::chatEncrypted() const { return chat_ && chat_->isEncrypted(); }

bool ChatPresenter::broadcast() const { return chat_ && chat_->isBroadcast(); }

bool ChatPresenter::joined() const { return chat_ && chat_->isJoined(); }

bool ChatPresenter::commentChat() const { return chat_ && chat_->isCommentChat(); }

// The bot's id is an atomic that can be set after this chat was bound, so it is read on each call
// and not remembered.
bool ChatPresenter::deviceBotChat() const { return chat_ && chat_->id() == Chat::deviceBotChatId.load(); }

// An unencrypted group or channel cannot be searched, while an unencrypted single chat can. The
// device bot's chat is refused whatever its type.
bool ChatPresenter::canSearch() const
{
    if (!chat_)
        return false;
    const int type = chat_->type();
    if ((type == Chat::GroupChat || type == Chat::Channel) && !chat_->isEncrypted())
        return false;
    return !deviceBotChat();
}

QString ChatPresenter::chatName() const { return chat_ ? chat_->name() : QString(); }

QUrl ChatPresenter::chatAvatarUrl() const { return chat_ ? chat_->avatarUrl() : QUrl(); }

// Contains the excluded entries too, so the list can be longer than membersCount says.
QVariantList ChatPresenter::members() const
{
    QVariantList list;
    if (!presenterChatRepository()) {
        qCCritical(lcChatPresenter).noquote() << objectName() << "members" << "Chat repository is not available!";
        return list;
    }
    for (const ChatMember& member : chatMemberList())
        list.append(QVariant::fromValue(Int64(member.contactId)));
    return list;
}

// The chat keeps the entry of one who is no longer in it (the user removed,
// or her group closed) for its history; she is no member to count.
int ChatPresenter::membersCount() const
{
    if (!chat_)
        return 0;
    const QList<ChatMember>& members = chat_->members();
    // Of three entries with one Excluded, this counts 2, while members() still lists 3.
    return int(std::count_if(members.cbegin(), members.cend(),
                             [](const ChatMember& member) { return member.role != Chat::Excluded; }));
}

// A call needs an encrypted chat of a known, non-private type and a user who has an id and is
// still a member. Exclusion is asked from the chat directly here, not taken from chatClosed_.
bool ChatPresenter::canCall() const
{
    const auto contacts = presenterContactRepository();
    if (!contacts || !chat_)
        return false;
    const qint64 self = contacts->getMyContact()->id();
    const int type = chat_->type();
    return self != 0 && type != Chat::UnknownChat && type != Chat::Private && !chat_->isMemberExcluded(self)
           && chat_->isEncrypted() && !deviceBotChat();
}

// Relies on hasAdminRights_ and chatClosed_, so updateRights has to have run for the current chat.
bool ChatPresenter::canEditChatProperties() const
{
    if (!chat_ || chatClosed_)
        return false;
    switch (chat_->type()) {
    case Chat::SingleChat:
        return ClientFeatures().contains(ClientFeatures::CanEditProfile);
    case Chat::GroupChat:
    case Chat::Channel:
        return hasAdminRights_;
    case Chat::UnknownChat:
    case Chat::Private:
        return false;
    }
    // Reached only by a value outside the listed types. The switch has no default, which lets the
    // compiler warn when a new type is not handled.
    return true;
}

bool ChatPresenter::canLeaveChat() const
{
    if (!chat_)
        return false;
    const int type = chat_->type();
    return type != Chat::SingleChat && type != Chat::Private && type != Chat::UnknownChat;
}

bool ChatPresenter::canSendMessage() const
{
    if (!chat_ || chatClosed_)
        return false;
    // A contact that has not been found yet counts like a blocked one, so sending stays off until
    // setSingleChatContactId has stored it.
    if (chat_->type() == Chat::SingleChat && (!singleChatContact_ || singleChatContact_->isBlocked()))
        return false;
    if (chat_->isBroadcast() && !hasAdminRights_)
        return false;
    // The chat has the last word, after the reasons known to the presenter are ruled out.
    return chat_->canSendMessage();
}

// Narrower than canSendMessage: groups and channels must also be encrypted. An unencrypted group
// can therefore take text but no file, while a single chat takes both.
bool ChatPresenter::canSendAttachment() const
{
    if (!canSendMessage())
        return false;
    const int type = chat_->type();
    if (type == Chat::UnknownChat)
        return false;
    return (type != Chat::GroupChat && type != Chat::Channel) || chat_->isEncrypted();
}

// Unlike the other checks, this is true without a chat; only the device bot's chat refuses.
bool ChatPresenter::canOpenDetails() const { return !chat_ || chat_->id() != Chat::deviceBotChatId.load(); }

bool ChatPresenter::chatMuted() const { return chat_ && chat_->isMuted(); }

bool ChatPresenter::showFilesAndMedia() const { return chat_ && !chat_->isBroadcast() && !chat_->commentsFlag(); }

bool ChatPresenter::showMemberList() const
{
    if (!chat_ || chat_->isCommentChat())
        return false;
    switch (chat_->type()) {
    case Chat::GroupChat:
        return true;
    case Chat::Channel:
        return !chat_->isBroadcast();
    case Chat::SingleChat:
    case Chat::Private:
    case Chat::UnknownChat:
        return false;
    }
    return true;
}

// Created on first request and parented to the presenter. From then on setChatId refills it and
// onChatMembersChanged updates it row by row.
QAbstractItemModel* ChatPresenter::chatMembers()
{
    if (!membersModel_) {
        membersModel_ = new ChatContactListModel(this);
        if (chat_)
            membersModel_->setChatMembers(chat_->members());
        else
            membersModel_->clear();
    }
    return membersModel_;
}

// The folder is a global value, so one presenter's choice is what every other one reads, but only
// the presenter that changes it emits the signal.
QString ChatPresenter::chooseFilesFolder() const { return GlobalConstants::lastAttachFolder; }

void ChatPresenter::setChooseFilesFolder(QString folder)
{
    if (folder == GlobalConstants::lastAttachFolder)
        return;
    GlobalConstants::lastAttachFolder = folder;
    emit chooseFilesFolderChanged();
}

int ChatPresenter::unreadMessageCount() const { return chat_ ? chat_->unreadMessageCount() : 0; }

int ChatPresenter::unreadMentionCount() const { return chat_ ? chat_->unreadMentionCount() : 0; }

// Notifications of the bound chat.

void ChatPresenter::onChatDataLoaded(qlonglong chatId)
{
    if (!isBoundChat(chatId))
        return;
    // The properties come first, so contact and rights are current before the member rows are
    // compared.
    initProperties();
    onChatMembersChanged(chatId);
}

void ChatPresenter::onChatNameChanged(qlonglong chatId)
{
    if (isBoundChat(chatId))
        emit chatNameChanged();
}

void ChatPresenter::onChatAvatarUrlChanged(qlonglong chatId)
{
    if (isBoundChat(chatId))
        emit chatAvatarUrlChanged();
}

void ChatPresenter::onChatMutedChanged(qlonglong chatId)
{
    if (isBoundChat(chatId))
        emit chatMutedChanged();
}

void ChatPresenter::onUnreadMessageCountChanged(qlonglong chatId)
{
    if (!isBoundChat(chatId))
        return;
    // One notice from the repository covers both counters, so both are announced.
    emit unreadMessageCountChanged();
    emit unreadMentionCountChanged();
}

void ChatPresenter::onJoinedChanged(qlonglong chatId, bool joined)
{
    if (!isBoundChat(chatId))
        return;
    // Written to the chat before the signal, because joined() reads it from there.
    chat_->setJoined(joined);
    emit joinedChanged();
}

void ChatPresenter::onJoinUrlChanged(qlonglong chatId, CoreApi::ChatJoinUrlResult result, QString url)
{
    // A nonzero result leaves the previous joinUrl_ in place and sends no signal.
    if (!isBoundChat(chatId) || int(result) != 0)
        return;
    joinUrl_ = url;
    emit joinUrlChanged();
}

void ChatPresenter::onChatUpdateError(qlonglong chatId)
{
    if (isBoundChat(chatId))
        emit chatUpdateError(tr("Update error. Try again later."));
}

void ChatPresenter::onInputFeedbackReceived(qlonglong chatId, InputFeedback feedback)
{
    if (!isBoundChat(chatId))
        return;
    inputFeedback_ = feedback;
    emit inputFeedbackChanged();
}

// Besides the rights, this updates an existing member model by difference and not by a refill, so
// that rows of members who stay are not removed and added again.
void ChatPresenter::onChatMembersChanged(qlonglong chatId)
{
    if (!isBoundChat(chatId))
        return;
    updateRights();
    if (presenterChatRepository()) {
        if (const auto contacts = presenterContactRepository()) {
            const bool closed = chat_->isMemberExcluded(contacts->getMyContact()->id());
            if (closed != chatClosed_) {
                chatClosed_ = closed;
                emit chatClosedChanged();
            }
        }
    }
    if (membersModel_ && membersModel_->isInitialized()) {
        // With 1, 2 and 3 in the model and 2, 3 and 4 in the chat, 1 is removed, 4 is added, and 2
        // and 3 only get their role set.
        QSet<qint64> before;
        for (const ChatMember& member : membersModel_->chatMembers())
            before.insert(member.contactId);
        QSet<qint64> now;
        for (const ChatMember& member : chat_->members())
            now.insert(member.contactId);
        // Walks the copied ids and not the model, which changes while rows are removed.
        for (const qint64 id : before) {
            if (!now.contains(id))
                membersModel_->removeChatMember(QSharedPointer<Contact>::create(id));
        }
        // The sets hold ids only, so a promotion shows in neither difference; the role of every
        // remaining member is therefore set again.
        for (const qint64 id : now) {
            if (!before.contains(id))
                membersModel_->addChatMember(QSharedPointer<Contact>::create(id), chat_->getMember(id).role, QString());
            else
                membersModel_->setChatContactRole(id, chat_->getMember(id).role);
        }
    }
    emit chatMembersChanged();
    emit membersCountChanged();
}

void ChatPresenter::onContactChanged(QSharedPointer<Contact> contact)
{
    if (!contact)
        return;
    if (const auto contacts = presenterContactRepository()) {
        // The user's own contact decides the rights in the chat, so its change renews everything.
        // Id 0 is left out, or a contact without an id would pass for the user.
        const qint64 self = contacts->getMyContact()->id();
        if (self != 0 && contact->id() == self)
            initProperties();
    }
    // QSharedPointer compares addresses, so this matches only the very object that
    // setSingleChatContactId stored, not another one with the same id. Being blocked or unblocked
    // changes both answers.
    if (singleChatContact_ && singleChatContact_ == contact) {
        emit canSendMessageChanged();
        emit canSendAttachmentChanged();
    }
}

// Sending.

void ChatPresenter::sendTextMessage(QString text, QByteArray textEntitiesData, QByteArray callbackData,
                                    Int64 replyMessageId)
{
    Q_UNUSED(callbackData)
    if (IChatService* service = ChatServiceLookup::current())
        service->sendTextMessage(boundChatId(), text, textEntitiesData, replyMessageId);
}

// No chat is passed on: the message is found by its id alone.
void ChatPresenter::editTextMessage(QString text, QByteArray textEntitiesData, Int64 editMessageId)
{
    if (IChatService* service = ChatServiceLookup::current())
        service->editTextMessage(text, textEntitiesData, editMessageId);
}

void ChatPresenter::sendMessageWithFile(QString containerFilePath, Int64 replyMessageId)
{
    if (containerFilePath.isEmpty())
        return;
    if (IChatService* service = ChatServiceLookup::current())
        service->sendMessageWithFile(boundChatId(), containerFilePath, QString(), replyMessageId);
}

void ChatPresenter::sendMessageWithImage(QString containerFilePath, Int64 replyMessageId)
{
    if (containerFilePath.isEmpty())
        return;
    if (IChatService* service = ChatServiceLookup::current())
        service->sendMessageWithImage(boundChatId(), containerFilePath, QString(), replyMessageId);
}

// Drafts.

void ChatPresenter::setDraft(QVariantMap map)
{
    // Takes the editor's content. Keys missing from the map become empty text or id 0.
    ChatDraft draft;
    draft.text = map.value(QStringLiteral("text")).toString();
    draft.textEntities = map.value(QStringLiteral("textEntities")).toByteArray();
    draft.replyMessageId = idFromVariant(map.value(QStringLiteral("replyId")));
    draft.editMessageId = idFromVariant(map.value(QStringLiteral("editId")));
    // Also ends the round trip: after draftChanged the editor may hand back the draft it was just
    // given, which equals localDraft_ and is not sent again.
    if (draft == localDraft_)
        return;
    localDraft_ = draft;
    // localDraft_ already holds the newest text here. With 64 drafts unanswered the 65th only sets
    // the flag and a 66th replaces it; when an echo makes room, the newest is sent and the one
    // between is skipped.
    if (pendingDraftEchoes_.size() >= kMaxPendingDraftEchoes) {
        draftWaiting_ = true;
        return;
    }
    sendDraft(draft);
}

void ChatPresenter::sendDraft(const ChatDraft& draft)
{
    // The draft is queued before the service is called, so that an echo arriving during the call
    // is already found in the list.
    draftWaiting_ = false;
    pendingDraftEchoes_.append(draft);
    if (IChatService* service = ChatServiceLookup::current())
        service->updateChatDraft(boundChatId(), draft);
}

void ChatPresenter::onChatDraftChanged(qlonglong chatId)
{
    if (!isBoundChat(chatId))
        return;
    const ChatDraft current = chat_->draft();
    // The echo of a draft sent from here; the ones sent before it that never
    // echoed were refused and are dropped with it.
    const int echo = pendingDraftEchoes_.indexOf(current);
    if (echo >= 0) {
        // Removes the match and everything before it. With A, B and C queued, an echo of B has
        // index 1, so A and B go and C stays. Equal drafts match the oldest first: of A, B, A an
        // echo of A leaves B, A.
        pendingDraftEchoes_.erase(pendingDraftEchoes_.begin(), pendingDraftEchoes_.begin() + echo + 1);
        // There is room again, so the text typed meanwhile follows, in its newest form.
        if (draftWaiting_)
            sendDraft(localDraft_);
        return;
    }
    if (current != localDraft_) {
        // Made elsewhere: it wins over what still waited to be sent.
        draftWaiting_ = false;
        // Set before the signal, so that draft() returns the new content even while older echoes
        // are outstanding.
        localDraft_ = current;
        emit draftChanged();
    }
}

// The map uses the keys setDraft reads and adds details of the quoted or edited message. Those may
// be incomplete at first; draftChanged then makes the view read again once the message is there.
QVariantMap ChatPresenter::draft()
{
    QVariantMap map;
    if (!presenterChatRepository()) {
        qCCritical(lcChatPresenter).noquote() << objectName() << "draft" << "Chat repository is not available!";
        return map;
    }
    if (!chat_)
        return map;
    // While drafts sent from here have not come back, the chat's copy is older
    // than the editor's text: read back on a re-announcement (the chat's data
    // arriving, a reply's message loaded), it would drop the letters typed
    // since.
    const ChatDraft current = pendingDraftEchoes_.isEmpty() ? chat_->draft() : localDraft_;
    map.insert(QStringLiteral("text"), current.text);
    map.insert(QStringLiteral("textEntities"), current.textEntities);
    map.insert(QStringLiteral("replyId"), QVariant::fromValue(Int64(current.replyMessageId)));
    map.insert(QStringLiteral("editId"), QVariant::fromValue(Int64(current.editMessageId)));
    // 0 and -1 both mean no message, so neither is looked up.
    if (current.replyMessageId != 0 && current.replyMessageId != -1)
        addReplyToDraft(map, current.replyMessageId);
    if (current.editMessageId != 0 && current.editMessageId != -1)
        addEditToDraft(map, current.editMessageId);
    return map;
}

// Works in up to three rounds. A message not in the cache is requested, a cached but unloaded one
// gives only its sender, and a loaded one gives the quoted text too. Each wait ends in
// draftChanged, on which the view calls draft() again.
void ChatPresenter::addReplyToDraft(QVariantMap& map, qint64 replyId)
{
    const auto messages = presenterMessageRepository();
    if (!messages) {
        qCritical().noquote() << objectName() << "draft" << "Message repository is not available!";
        return;
    }
    const QSharedPointer<MessageEntry> entry = messages->cachedMessage(replyId);
    if (!entry) {
        // The answer's entry is not used here; the next draft() takes it from the cache.
        messages->requestMessage(replyId, MessageDelegate(this, [this](qint64, const QSharedPointer<MessageEntry>&) {
                                     emit draftChanged();
                                 }));
        return;
    }
    map.insert(QStringLiteral("replySenderId"), QVariant::fromValue(Int64(entry->senderId())));
    // A text entry completes at once, and no change notice follows that the
    // draft could wait for (the entry of a draft read before its chat's page).
    if (entry->isNotLoaded())
        messages->load(replyId);
    if (entry->isLoaded()) {
        map.insert(QStringLiteral("replyText"), entry->quotedText());
        return;
    }
    // Only the latest reply is waited for: a newer id overwrites the older one, whose change is
    // then ignored.
    pendingReplyMessageId_ = replyId;
    // draft() can be read several times while the message loads; the unique connection keeps that
    // at one connection.
    connect(messages.get(), &IMessageRepository::messageChanged, this, &ChatPresenter::handleMessageEntryLoaded,
            Qt::UniqueConnection);
}

// Needs only the cached entry's preview and so, unlike the reply, never waits for messageChanged.
void ChatPresenter::addEditToDraft(QVariantMap& map, qint64 editId)
{
    const auto messages = presenterMessageRepository();
    if (!messages) {
        qCritical().noquote() << objectName() << "draft" << "Message repository is not available!";
        return;
    }
    if (const QSharedPointer<MessageEntry> entry = messages->cachedMessage(editId)) {
        map.insert(QStringLiteral("editTextPreview"), entry->textPreview());
        return;
    }
    messages->requestMessage(editId, MessageDelegate(this, [this](qint64, const QSharedPointer<MessageEntry>&) {
                                 emit draftChanged();
                             }));
}

void ChatPresenter::handleMessageEntryLoaded(qlonglong messageId)
{
    const auto messages = presenterMessageRepository();
    if (!messages) {
        qCritical().noquote() << objectName() << "handleMessageEntryLoaded" << "Message repository is not available!";
        return;
    }
    // The signal reports changes of any message, so the others are passed over and the connection
    // stays.
    if (messageId != pendingReplyMessageId_)
        return;
    // Reset and disconnected before the signal. The view may call draft() from it and connect
    // again for another reply, and a later disconnect would cut that new wait.
    pendingReplyMessageId_ = 0;
    disconnect(messages.get(), &IMessageRepository::messageChanged, this, &ChatPresenter::handleMessageEntryLoaded);
    emit draftChanged();
}

// Goes straight to the core without entering pendingDraftEchoes_. Its return is thus taken as a
// change made elsewhere, which is what brings the reply into the editor. The base is the chat's
// copy of the draft, not localDraft_.
void ChatPresenter::setDraftReplyMessageId(Int64 messageId)
{
    // Also guarantees chat_, which is used below without a test.
    if (!canSendMessage())
        return;
    ChatDraft draft = chat_->draft();
    if (draft.editMessageId != 0) {
        // Leaving an edit discards its text.
        draft.text.clear();
        draft.textEntities.clear();
        draft.editMessageId = 0;
    }
    draft.replyMessageId = messageId;
    if (IChatService* service = ChatServiceLookup::current())
        service->updateChatDraft(boundChatId(), draft);
}

// Takes the same route as setDraftReplyMessageId: the core stores the draft, and
// onChatDraftChanged shows it in the editor. A message that is not cached or not editable is
// ignored without a notice.
void ChatPresenter::openMessageForEdit(Int64 messageId)
{
    const auto messages = presenterMessageRepository();
    if (!messages) {
        qCCritical(lcChatPresenter).noquote()
            << objectName() << "openMessageForEdit" << "Message repository is not available!";
        return;
    }
    const QSharedPointer<MessageEntry> entry = messages->cachedMessage(messageId);
    if (!entry || !entry->isEditable())
        return;
    // Starts from a new draft and not from the chat's copy, so text typed before is replaced by
    // the message's own.
    ChatDraft draft;
    draft.text = entry->textOriginal();
    draft.textEntities = entry->textEntitiesData();
    draft.editMessageId = messageId;
    if (IChatService* service = ChatServiceLookup::current())
        service->updateChatDraft(boundChatId(), draft);
}

// The rest.

void ChatPresenter::requestChatInfoUpdate()
{
    const auto chats = presenterChatRepository();
    if (chats && chat_)
        chats->requestChatInfoUpdate(chat_->id());
}

void ChatPresenter::setMessageReadStatus(Int64 id)
{
    if (IChatService* service = ChatServiceLookup::current())
        service->markMessageRead(id);
}

// Changes no counter here. unreadMessageCount reads the chat, and the view learns of a new value
// through onUnreadMessageCountChanged.
void ChatPresenter::clearUnreadMessageCount()
{
    if (IChatService* service = ChatServiceLookup::current())
        service->clearChatUnreadMessageCount(boundChatId());
}

void ChatPresenter::setMembers(QVariantList list) { Q_UNUSED(list) }

void ChatPresenter::deleteContact(Int64 contactId)
{
    Q_UNUSED(contactId)
    qDebug() << "deleteContact";
}
