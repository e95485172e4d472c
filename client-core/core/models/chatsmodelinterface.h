/*
 * Declares the contract between the chats model and its callers as an abstract Qt object. Calls go
 * in through pure virtual methods, and the outcome comes back in one of three ways: an immediate
 * return value with output parameters, a delegate handed over with the request, or one of the
 * signals. Chats are named by a local id in nearly all calls, while the server has an id of its
 * own, and the two must not be mixed. A caller that relies on a signal should connect before it
 * sends the request, because some answers are emitted while the request is still running.
 */
#pragma once

#include "core/api/messages/records/chatproperties.h"
#include "core/components/corecomponent.h"
#include "core/components/delegate.h"
#include "core/controllers/chatresulttypes.h"
#include "core/models/chatsmodeltypes.h"
#include "core/models/contactidwithdescription.h"
#include "core/models/memberupdaterequest.h"
#include "core/models/opensinglechatresultdelegate.h"
#include "core/storages/chatdraftv2.h"
#include "core/storages/chatmemberinfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// The chats model as the chats controller reaches it. The queries return 0
// with their outputs written, 1 for an unknown chat (outputs untouched), 2
// for a contact that is no member, 3 for a chat without a single peer.
class ChatsModelInterface : public CoreComponent
{
    Q_OBJECT

public:
    // The flag goes straight to CoreComponent. Construction also registers the meta types that the
    // activity and update result signals carry, so an instance must exist before those signals can
    // be delivered across threads.
    explicit ChatsModelInterface(bool filterQueuedCalls);

    // A local chat only: the local id, -1 when it cannot be stored.
    virtual qint64 requestOpenSingleChat(qint64 contactId) = 0;
    // The result comes through the delegate once the server has made the chat.
    virtual void requestOpenSingleChatV2(qint64 contactId, OpenSingleChatResultDelegate delegate) = 0;
    // The reserved local id (0 when none), answered by callbackCreateGroupChatV3Result.
    virtual qint64 requestCreateGroupChat(const QList<CoreApi::ContactIdWithDescription>& members,
                                          const QString& chatName, const QByteArray& bigAvatar,
                                          const QByteArray& smallAvatar, const CoreApi::ChatProperties& properties) = 0;
    virtual int getChatMembersList(qint64 chatId, QList<qint64>& ids) = 0;
    // A group chat is the typical case for status 3, so contactId may be read only after a return
    // of 0.
    virtual int getSingleChatPeerId(qint64 chatId, qint64& contactId) = 0;
    // The reverse of getSingleChatPeerId: it starts from the contact and writes the local chat id.
    virtual int getSingleChatId(qint64 contactId, qint64& chatId) = 0;
    // A member record can carry CoreApi::ChatMemberExcluded, and the join code counts such an
    // account as not joined. Check the role before treating a contact that was found as a
    // participant.
    virtual int getChatMemberRoleInChat(qint64 chatId, qint64 contactId, int& role) = 0;
    virtual int getChatMemberInfo(qint64 chatId, qint64 contactId, ChatMemberInfo& info) = 0;
    virtual void requestDeleteChat(qint64 chatId) = 0;
    virtual void requestDeleteChatForAll(qint64 chatId) = 0;
    virtual void requestCloseChat(qint64 chatId) = 0;
    virtual void requestLeaveChat(qint64 chatId) = 0;
    virtual void requestUpdateChatName(qint64 chatId, const QString& name) = 0;
    virtual void requestUpdateChatAvatarV2(qint64 chatId, const QByteArray& bigAvatar,
                                           const QByteArray& smallAvatar) = 0;
    virtual void requestUpdateChatNameAndAvatarV2(qint64 chatId, const QString& name, const QByteArray& bigAvatar,
                                                  const QByteArray& smallAvatar) = 0;
    // Takes one member in spite of the plural name and has no delegate, so the outcome has to come
    // as a signal. requestAddMembersToChatV3 takes a list and reports to its own caller.
    virtual void requestAddMembersToChat(qint64 chatId, const CoreApi::ContactIdWithDescription& member) = 0;
    virtual void requestAddMembersToChatV3(qint64 chatId, const QList<CoreApi::ContactIdWithDescription>& members,
                                           ChatMembersResultDelegate delegate) = 0;
    virtual void requestRemoveMembersFromChat(qint64 chatId, qint64 contactId) = 0;
    virtual void requestRemoveMembersFromChatV2(qint64 chatId, const QList<qint64>& contactIds,
                                                ChatMembersResultDelegate delegate) = 0;
    virtual void requestSetChatAdmin(qint64 chatId, qint64 contactId, bool set) = 0;
    // Asks the server for the account's group chats; the answers are the
    // model's own business.
    virtual void requestUserGroupChats() = 0;
    virtual void requestChatInfoUpdate(qint64 chatId) = 0;
    // Always false: no answer is awaited.
    virtual bool sendChatActivityStatus(qint64 chatId, CoreApi::ChatActivity status) = 0;
    virtual bool updateChatMissedCallsCount(qint64 chatId, int count) = 0;
    virtual bool updateChatSenderDisplayName(qint64 chatId, const QString& name) = 0;
    // True whenever the chat is known, also when the draft could not be stored.
    virtual bool updateChatDraftV2Struct(qint64 chatId, const CoreApi::ChatDraftV2& draft) = 0;
    // False when the chat is unknown or the state cannot be stored; then nothing is sent.
    virtual bool setChatMuted(qint64 chatId, bool muted) = 0;
    virtual void getVisibleChatIds(QList<qint64>& ids) = 0;
    virtual void getChatsList(QList<qint64>& ids) = 0;
    virtual int getChatName(qint64 chatId, QString& name) = 0;
    virtual int getChatSmallAvatarV2(qint64 chatId, QByteArray& avatar) = 0;
    // Without a big avatar: the small one now, callbackChatBigAvatarLoaded later.
    virtual int getChatBigAvatarV2(qint64 chatId, QByteArray& avatar) = 0;
    virtual int getChatDraftV2Struct(qint64 chatId, CoreApi::ChatDraftV2& draft) = 0;
    virtual int getChatMuted(qint64 chatId, bool& muted) = 0;
    // Translates a local id into the server's id; getChatId goes the other way. Both are plain
    // 64-bit numbers, so the compiler will not notice when one is passed for the other.
    virtual int getChatIdOnServer(qint64 chatId, qint64& idOnServer) = 0;
    virtual int getChatId(qint64 idOnServer, qint64& chatId) = 0;
    virtual int getDeviceBotChatId(qint64& chatId) = 0;
    virtual int getChatUnreadMessageCount(qint64 chatId, int& count) = 0;
    virtual int getChatUnreadMentionCount(qint64 chatId, int& count) = 0;
    virtual int getChatMissedCallsCount(qint64 chatId, int& count) = 0;
    virtual int getChatType(qint64 chatId, int& type, CoreApi::ChatProperties& properties) = 0;
    virtual int getChatCreationDate(qint64 chatId, QDateTime& date) = 0;
    virtual int getChatReferrerUrl(qint64 chatId, QString& url) = 0;
    // Writes whether the chat is temporary, that is not joined.
    virtual int getChatJoined(qint64 chatId, bool& temporary) = 0;
    virtual bool containsChat(qint64 chatId) = 0;
    // The return value is the count itself and not a status as in the neighbouring queries: 1
    // means one unread message here, not an unknown chat.
    virtual int getTotalUnreadMessagesCount() = 0;
    virtual int addChatMissedCallMessage(qint64 chatId, const QString& text, bool flag, qint64& messageId) = 0;
    virtual int addChatConferenceCallStartedMessage(qint64 chatId, qint64& messageId) = 0;
    virtual qint64 getChatSmallAvatarMaxSize() = 0;
    virtual qint64 getChatBigAvatarMaxSize() = 0;
    virtual void sendChatScreenshotTaken(qint64 chatId) = 0;
    // An unknown chat is answered during the call, with CoreApi::ChatJoinUrlUnknownChat and an
    // empty link. For a known chat the link is asked from the server and arrives later through
    // callbackJoinUrlResult.
    virtual void requestChatJoinUrl(qint64 chatId) = 0;
    // Expects the server's chat id, unlike most neighbours, because the chat need not exist
    // locally yet. The answer carries the local id instead, or 0 when the server refuses the join
    // or the chat does not arrive in time.
    virtual void requestJoinToChat(qint64 idOnServer, qint64 key, const QString& referrerUrl, bool flag) = 0;
    // Always 0: the answer comes as a signal.
    virtual int requestGetChatByParentUrl(const QString& normalizedUrl, const QString& referrerUrl, bool join) = 0;
    // Turns a temporary chat into a joined one, by its key or else by its parent URL. An unknown
    // chat, or one with neither, is answered with CoreApi::GetChatNotJoinable, and a chat that is
    // no longer temporary with CoreApi::GetChatUnknownError.
    virtual void requestJoinChatByChatId(qint64 chatId) = 0;
    // Failures come through callbackChatByUrlResult with chat id 0, so that signal alone does not
    // tell which URL failed.
    virtual void requestChatByUrl(const QString& normalizedUrl) = 0;
    // The answer repeats the URL passed here, which lets a caller with several requests under way
    // tell them apart.
    virtual void requestChatCommentsInfoByUrl(const QString& normalizedUrl) = 0;

signals:
    // Signals spell ids as qlonglong, which is the same 64-bit type as the qint64 of the methods.
    // String-based connections compare the spelling, so a slot connected with the SLOT macro must
    // use qlonglong too.
    void callbackOpenSingleChatResult(qlonglong chatId, CoreApi::NewChatResult result);
    // Compare chatId with the reserved id returned by requestCreateGroupChat to find the request
    // this belongs to.
    void callbackCreateGroupChatV3Result(qlonglong chatId, CoreApi::NewChatResult result);
    void callbackGroupChatAdded(qlonglong chatId);
    void callbackGroupChatCreated(qlonglong chatId, qlonglong creatorId, QDateTime date);
    void callbackChatClosed(qlonglong chatId, qlonglong initiatorId, QDateTime date);
    void callbackChatClosedAndDeleted(qlonglong chatId);
    void callbackKickedFromChat(qlonglong chatId, qlonglong initiatorId, QDateTime date);
    void callbackLeaveChatResult(qlonglong chatId, CoreApi::LeaveChatResult result);
    void callbackChatDeletedResult(qlonglong chatId, CoreApi::DeleteChatResult result);
    void callbackChatDeletedForAllResult(qlonglong chatId, CoreApi::DeleteChatResult result);
    void callbackChatClosedResult(qlonglong chatId, CoreApi::CloseChatResult result);
    void callbackChatActivityStatusChanged(qlonglong chatId, qlonglong contactId, CoreApi::ChatActivity status);
    void callbackUpdateChatNameResult(qlonglong chatId, CoreApi::UpdateChatResult result);
    void callbackUpdateChatAvatarV2Result(qlonglong chatId, CoreApi::UpdateChatResult result);
    void callbackUpdateChatNameAndAvatarV2Result(qlonglong chatId, CoreApi::UpdateChatResult result);
    void callbackAddMemberToChatResult(qlonglong chatId, CoreApi::UpdateChatResult result);
    void callbackRemoveMemberFromChatResult(qlonglong chatId, CoreApi::UpdateChatResult result);
    void callbackSetChatAdminResult(qlonglong chatId, CoreApi::SetAdminResult result);
    void callbackSetChatAdmin(qlonglong chatId, qlonglong contactId, qlonglong initiatorId,
                              CoreApi::ChatMemberRole role, QDateTime date);
    void callbackChatMembersUpdated(qlonglong chatId);
    void callbackChatNameUpdated(qlonglong chatId, qlonglong initiatorId, QDateTime date);
    void callbackChatAvatarUpdated(qlonglong chatId, qlonglong initiatorId, QDateTime date);
    // Carries no image: the receiver calls getChatBigAvatarV2 again to replace the small avatar it
    // was given at first.
    void callbackChatBigAvatarLoaded(qlonglong chatId);
    void callbackChatUnreadChanged(qlonglong chatId);
    // addFakeServiceMessage: the receiver records a service entry of its own.
    void callbackMemberToChatAdded(qlonglong chatId, qlonglong contactId, qlonglong initiatorId, QDateTime date,
                                   bool addFakeServiceMessage = false);
    void callbackMemberFromChatRemoved(qlonglong chatId, qlonglong contactId, qlonglong initiatorId, QDateTime date,
                                       bool addFakeServiceMessage = false);
    void callbackMemberFromChatLeaved(qlonglong chatId, qlonglong contactId, QDateTime date);
    // addMessageCallback is a function that takes another function, which in turn takes a qint64.
    // The receiver passes in its own code and gets the number when that code is called, not as a
    // return value.
    void callbackChatCallService(qlonglong chatId, QString data, QDateTime date, CoreApi::MessageType type,
                                 std::function<void(std::function<void(qint64)>)> addMessageCallback);
    void callbackChatCreated(qlonglong chatId, QDateTime date);
    void callbackMemberJoined(qlonglong chatId, qlonglong contactId, QDateTime date);
    void callbackChatMuteChanged(qlonglong chatId);
    // The draft is passed by reference, so a directly connected slot that needs it after returning
    // must copy it.
    void callbackChatDraftChanged(qlonglong chatId, const CoreApi::ChatDraftV2& draft);
    void callbackChatScreenshotTakenResult(qlonglong chatId, CoreApi::ChatScreenshonTakenResult result);
    void callbackMyChatRoleChanged(qlonglong chatId, CoreApi::ChatMemberRole role);
    // Read the result before the url: with CoreApi::ChatJoinUrlServerError the url is still
    // whatever the server's answer held.
    void callbackJoinUrlResult(qlonglong chatId, CoreApi::ChatJoinUrlResult result, QString url);
    // Joins started from the automatic channel list end here as well, so a receiver may see a
    // result it did not ask for.
    void callbackJoinToChatResult(qlonglong chatId, CoreApi::GetChatResult result);
    void callbackCreateOrJoinNewGroupChatResult(qlonglong chatId, CoreApi::GetChatResult result);
    // Answers requestJoinChatByChatId for both the key and the URL route, in place of the ordinary
    // signal of that route.
    void callbackJoinTemporaryChatResult(qlonglong chatId, CoreApi::GetChatResult result);
    void callbackChatByUrlResult(qlonglong chatId, CoreApi::ChatByUrlResult result);
    // Anything but CoreApi::ChatCommentsInfoOk comes with a count of 0 and an empty list, so 0
    // means a page without comments only together with that result.
    void callbackChatCommentsInfoByUrl(QString normalizedUrl, CoreApi::ChatCommentsInfoByUrlResult res,
                                       int commentsCount, QList<QPair<QByteArray, QByteArray>> lastCommentsVCards);
    // Carries both ids, since a receiver can no longer translate one into the other once the model
    // has dropped the chat.
    void chatRemovedInternal(qlonglong chatId, qlonglong serverId);
    void callbackChatDeletedOnOtherDevice(qlonglong chatId);
};
