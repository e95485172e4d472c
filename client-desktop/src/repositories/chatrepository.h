#pragma once

#include "repositories/chat.h"
#include "repositories/chatdto.h"
#include "repositories/chatmetainfodto.h"
#include "repositories/corerepository.h"
#include "repositories/entitycache.h"
#include "services/ichatservice.h"

#include "core/components/delegate.h"
#include "core/controllers/chatresulttypes.h"
#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/models/chatsmodeltypes.h"

#include <QList>
#include <QLoggingCategory>
#include <QSharedPointer>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcChatRepository)

// The desktop's cache of chats: one shared Chat per id, filled from the core
// on demand; it fills the chat list's providers and reads the device-bot
// chat's id whenever the core starts. GUI thread.
class ChatRepository : public CoreRepository
{
    Q_OBJECT

public:
    ChatRepository(std::shared_ptr<CoreService> core, QObject* parent = nullptr);
    ~ChatRepository() override;

    // Null (and a critical line) for id 0; nothing is loaded.
    QSharedPointer<Chat> getChatById(qint64 chatId);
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

protected:
    bool connectCoreSignals() override;
    void coreHasStarted() override;

private:
    std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats() const;
    // The delivery of a load: into the chat the load set Loading while a
    // holder keeps it, else into the cached chat of that id if it is loading.
    void handleChatData(const ChatDTO& dto, const QWeakPointer<Chat>& loading);

    static QList<ChatMetaInfoDTO> readChatMetaInfo(CoreApi::ChatsGeneratedInterface& chats);
    static QList<qint64> readFilteredChats(CoreApi::ChatsGeneratedInterface& chats, const QString& filter);

    EntityCache<Chat> cache_;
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
