#pragma once

#include "repositories/chat.h"
#include "repositories/chatdraft.h"
#include "repositories/chatdto.h"
#include "repositories/chatmetainfodto.h"
#include "repositories/corerepository.h"
#include "repositories/entitycache.h"
#include "services/ichatservice.h"

#include "core/components/delegate.h"
#include "core/controllers/chatresulttypes.h"
#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/linkpreviewresults.h"
#include "core/models/chatsmodeltypes.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

class AppLinkService;

Q_DECLARE_LOGGING_CATEGORY(lcChatRepository)

// The desktop's cache of chats: one shared Chat per id, filled from the core
// on demand and kept current from the chats controller's callbacks; it fills
// the chat list's providers, reads the device-bot chat's id whenever the core
// starts and turns the chat requests of the screens into calls of the core.
// GUI thread.
class ChatRepository : public CoreRepository
{
    Q_OBJECT

public:
    ChatRepository(std::shared_ptr<CoreService> core, QObject* parent = nullptr);
    ~ChatRepository() override;

    // Null (and a critical line) for id 0; nothing is loaded.
    QSharedPointer<Chat> getChatById(qint64 chatId);
    // The cached chat, or null: nothing is made or loaded.
    QSharedPointer<Chat> findCachedChat(qint64 chatId);
    // Only a NotLoaded chat; chatDataLoaded follows.
    void load(QSharedPointer<Chat> chat);

    // The chat-list meta-info provider (ChatListMetaInfoProvider): only one
    // that is NotLoaded; it is set Loading, and one record per chat reaches
    // its onMetaInfoLoaded in one list.
    template <typename Provider>
    auto load(Provider* provider) const
        -> decltype(provider->onMetaInfoLoaded(QList<ChatMetaInfoDTO>()), void());
    // The filtered chat-list provider (FilteredChatListProvider): the chats
    // matching its current filter reach its onFilterResult with that filter.
    template <typename Provider>
    auto load(Provider* provider) -> decltype(provider->onFilterResult(QString(), QList<qint64>()), void());

    // chatListLoaded follows with every chat id.
    void requestChatList();
    void clearCache();

    // The client's link service, which is handed the core's link answers and
    // announces the chats behind join links, and its chat service, which
    // stores the empty draft of a chat the user was excluded from. Without
    // them those answers are dropped.
    void setAppLinkService(AppLinkService* service);
    void setChatService(IChatService* service);

    // Requests of the chats controller. None changes a Chat here; each is
    // dropped silently while the core is not started, and id 0 goes to the
    // core as it is. The answers come as the callbacks handled below, or as
    // the signal named with each request.
    void requestCloseChat(qint64 chatId);
    void requestDeleteChat(qint64 chatId);
    void requestDeleteAndCloseChat(qint64 chatId);
    void requestLeaveChat(qint64 chatId);
    void requestAddMembersToChat(qint64 chatId, const QList<qint64>& contactIds);
    void requestRemoveMembersFromChat(qint64 chatId, const QList<qint64>& contactIds);
    void requestSetChatAdmin(qint64 chatId, qint64 contactId, bool set);
    void requestUpdateChatName(qint64 chatId, const QString& name);
    // The small picture first; the core takes the big one first.
    void requestUpdateChatAvatar(qint64 chatId, const QByteArray& smallAvatar, const QByteArray& bigAvatar);
    void requestUpdateChatNameAndAvatar(qint64 chatId, const QString& name, const QByteArray& smallAvatar,
                                        const QByteArray& bigAvatar);
    void requestChatInfoUpdate(qint64 chatId);
    // totalUnreadMessageCountChanged, emitted on the core's thread.
    void requestTotalUnreadMessageCount();
    // chatJoinUrl, whatever the result.
    void requestChatJoinUrl(qint64 chatId);
    // chatIVInfoLoaded on success, else a warning.
    void requestIVForCommentsChat(qint64 chatId);
    // clearChatMessagesResult.
    void requestClearChatMessages(qint64 chatId);
    // The edit id wins over the reply id; a refusal is logged on the core's
    // thread. The Chat changes only through the core's draft callback.
    void updateChatDraft(qint64 chatId, const ChatDraft& draft);
    // The core classifies the link; the link service gets its answer and
    // decides what is opened.
    void requestProcessUrl(const QString& url);
    // Looks the chat behind a join link up (without joining it), with the
    // link to the message it was found in when the core knows that message;
    // the link service's openChat follows when the core knows the chat.
    void requestOpenChatByJoinUrl(const QString& url, qint64 messageId);

signals:
    void chatListLoaded(QList<qint64> chatIds);
    void chatDataLoaded(qlonglong chatId);
    void chatMembersChanged(qlonglong chatId);
    void chatNameChanged(qlonglong chatId);
    void chatAvatarUrlChanged(qlonglong chatId);
    void chatMutedChanged(qlonglong chatId);
    void chatUnreadMessageCountChanged(qlonglong chatId);
    void chatDraftChanged(qlonglong chatId);
    void chatClosedAndDeletedNotify(QSharedPointer<Chat> chat);
    void newChatResult(QSharedPointer<Chat> chat, CoreApi::NewChatResult result);
    void deleteChatResult(QSharedPointer<Chat> chat, CoreApi::DeleteChatResult result);
    void closeGroupResult(QSharedPointer<Chat> chat, CoreApi::CloseChatResult result);
    void leaveGroupResult(QSharedPointer<Chat> chat, CoreApi::LeaveChatResult result);
    void setChatAdminResult(QSharedPointer<Chat> chat, CoreApi::SetAdminResult result);
    void clearChatMessagesResult(QSharedPointer<Chat> chat, bool result);
    void chatJoinUrl(qlonglong chatId, CoreApi::ChatJoinUrlResult result, QString url);
    void chatIVInfoLoaded(qlonglong chatId, ResolvedUrlInfo urlInfo);
    void chatUpdateError(qlonglong chatId);
    // Emitted by the chat service when a join succeeded.
    void chatJoined(qlonglong chatId, bool joined);
    void totalUnreadMessageCountChanged(int count);

public slots:
    // Reads the device-bot chat's id; a failed read keeps the one known.
    void onCoreStarted();

protected slots:
    // The chats controller's callbacks. A slot ending in _nonGUI runs on the
    // core's thread inside the emission: it rereads what changed there and
    // posts the values here, where the cached chat is updated and the change
    // announced. The others run here.
    void onCallbackNewChatResult_nonGUI(qlonglong chatId, CoreApi::NewChatResult result);
    void onCallbackDeleteChatResult(qlonglong chatId, CoreApi::DeleteChatResult result);
    void onCallbackChatDeletedOnOtherDevice(qlonglong chatId);
    void onCallbackChatClosedAndDeleted(qlonglong chatId);
    void onCallbackChatMembersChanged_nonGUI(qlonglong chatId);
    void onCallbackMemberJoined_nonGUI(qlonglong chatId, qlonglong contactId);
    void onCallbackSetChatAdmin_nonGUI(qlonglong chatId, qlonglong contactId, CoreApi::ChatMemberRole newRole);
    void onCallbackCloseChatResult_nonGUI(qlonglong chatId, CoreApi::CloseChatResult result);
    void onCallbackLeaveChatResult_nonGUI(qlonglong chatId, CoreApi::LeaveChatResult result);
    void onCallbackKickFromChatResult_nonGUI(qlonglong chatId, CoreApi::LeaveChatResult result);
    void onCallbackDeleteAndCloseChatResult_nonGUI(qlonglong chatId, CoreApi::CloseChatResult result);
    void onCallbackDeleteAndLeaveChatResult_nonGUI(qlonglong chatId, CoreApi::LeaveChatResult result);
    void onCallbackSetChatAdminResult_nonGUI(qlonglong chatId, CoreApi::SetAdminResult result);
    void onCallbackUpdateChatNameResult_nonGUI(qlonglong chatId, CoreApi::UpdateChatResult result);
    void onCallbackUpdateChatAvatarResult_nonGUI(qlonglong chatId, CoreApi::UpdateChatResult result);
    void onCallbackUpdateChatNameAndAvatarResult_nonGUI(qlonglong chatId, CoreApi::UpdateChatResult result);
    void onCallbackChatMuteChanged_nonGUI(qlonglong chatId);
    void onCallbackUpdateChatUnread_nonGUI(qlonglong chatId);
    void onChatDraftChanged(qlonglong chatId, CoreApi::ChatDraftV2 draft);
    void onMyChatRoleChanged(qlonglong chatId, CoreApi::ChatMemberRole newRole);

protected:
    bool connectCoreSignals() override;
    void coreHasStarted() override;

private:
    using Chats = CoreApi::ChatsGeneratedInterface;

    std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats() const;
    // Runs fn(chats) on the core's thread; dropped while the core is not
    // started.
    template <typename Fn>
    void requestOnCore(Fn fn) const
    {
        postToCore(chats(), std::move(fn), false);
    }
    // The controller the callbacks come from, on the core's thread (null once
    // it is gone).
    std::shared_ptr<Chats> signalSource() const;
    // Core thread: rereads the member list and posts it to the cached chat;
    // nothing when the list cannot be read.
    void postMembersRefresh(Chats& chats, qint64 chatId);
    // Core thread: a request's result, announced here; on success the member
    // list is reread first, so its change is announced before.
    template <typename Result, typename Announce>
    void announceResult(qlonglong chatId, Result result, Announce announce);
    // Core thread: after a removal's own result, the deletion it also is
    // (result 0 only).
    void postDeletionOnSuccess(qlonglong chatId, int result);
    // Core thread: rereads the name, the avatar or both after an update and
    // announces each change here, or the failed update.
    void refreshAfterUpdate(qlonglong chatId, CoreApi::UpdateChatResult result, bool name, bool avatar);
    // Core thread: runs fn here later, while the repository exists.
    template <typename Fn>
    void postHere(Fn fn, bool labelled = false);
    void handleClearChatMessages(qint64 chatId, bool ok);
    // The delivery of a load: into the chat the load set Loading while a
    // holder keeps it, else into the cached chat of that id if it is loading.
    void handleChatData(const ChatDTO& dto, const QWeakPointer<Chat>& loading);

    static QList<ChatMetaInfoDTO> readChatMetaInfo(CoreApi::ChatsGeneratedInterface& chats);
    static QList<qint64> readFilteredChats(CoreApi::ChatsGeneratedInterface& chats, const QString& filter);

    EntityCache<Chat> cache_;
    QPointer<AppLinkService> appLinkService_;
    QPointer<IChatService> chatService_;
    // Set when the core signals are connected; read on the core thread.
    std::weak_ptr<Chats> signalSource_;
};

// Builds the record of one chat from the chats controller, on its thread.
ChatDTO buildChatDTO(CoreApi::ChatsGeneratedInterface& chats, qint64 chatId);

template <typename Provider>
auto ChatRepository::load(Provider* provider) const
    -> decltype(provider->onMetaInfoLoaded(QList<ChatMetaInfoDTO>()), void())
{
    if (!provider) {
        logInvalidRequest(lcChatRepository(), Q_FUNC_INFO);
        return;
    }
    fillMetaInfoProvider(provider, chats(), &ChatRepository::readChatMetaInfo);
}

template <typename Provider>
auto ChatRepository::load(Provider* provider)
    -> decltype(provider->onFilterResult(QString(), QList<qint64>()), void())
{
    if (provider)
        fillFilteredProvider(provider, chats(), &ChatRepository::readFilteredChats);
}
