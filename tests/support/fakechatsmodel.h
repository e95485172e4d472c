/*
 * Stands in for the chats model where the code under test needs one to talk to but no real chats.
 * The answers are constants: int methods return 1 and leave their reference arguments unwritten,
 * bool methods return false, and methods returning an id or a size give 0. Requests without a
 * result do nothing, and result delegates are never called. The only state is the counter of
 * group-chat list requests, so there is no order of calls to respect.
 */
#pragma once

// The chats model without a server: group-chat list requests are counted;
// every other operation finds no chat. Header-only: only tests that link the
// models use it.

#include "core/models/chatsmodelinterface.h"

class FakeChatsModel : public ChatsModelInterface {
public:
    FakeChatsModel()
        : ChatsModelInterface(true)
    {
    }

    // Only counts. No list follows, so a test that needs the answer to arrive has to bring it
    // about itself.
    void requestUserGroupChats() override { ++userGroupChatsRequests; }
    void requestChatInfoUpdate(qint64) override { }

    // Returns 0 for any contact, and no chat comes into being, so a later lookup still finds
    // nothing.
    qint64 requestOpenSingleChat(qint64) override { return 0; }
    // The delegate is dropped without being called. Code that waits for it to continue stays
    // waiting, so this does not suit a test of what happens after the chat opens.
    void requestOpenSingleChatV2(qint64, OpenSingleChatResultDelegate) override { }
    qint64 requestCreateGroupChat(const QList<CoreApi::ContactIdWithDescription>&, const QString&, const QByteArray&,
        const QByteArray&, const CoreApi::ChatProperties&) override
    {
        return 0;
    }
    // The list is not cleared or filled. A caller has to look at the returned code before reading
    // it, and the same goes for the lookups below.
    int getChatMembersList(qint64, QList<qint64>&) override { return 1; }
    int getSingleChatPeerId(qint64, qint64&) override { return 1; }
    int getSingleChatId(qint64, qint64&) override { return 1; }
    int getChatMemberRoleInChat(qint64, qint64, int&) override { return 1; }
    int getChatMemberInfo(qint64, qint64, ChatMemberInfo&) override { return 1; }
    void requestDeleteChat(qint64) override { }
    void requestDeleteChatForAll(qint64) override { }
    void requestCloseChat(qint64) override { }
    void requestLeaveChat(qint64) override { }
    void requestUpdateChatName(qint64, const QString&) override { }
    void requestUpdateChatAvatarV2(qint64, const QByteArray&, const QByteArray&) override { }
    void requestUpdateChatNameAndAvatarV2(qint64, const QString&, const QByteArray&, const QByteArray&) override { }
    void requestAddMembersToChat(qint64, const CoreApi::ContactIdWithDescription&) override { }
    // As with requestOpenSingleChatV2, the delegate is never run, neither with success nor with an
    // error.
    void requestAddMembersToChatV3(
        qint64, const QList<CoreApi::ContactIdWithDescription>&, ChatMembersResultDelegate) override
    {
    }
    void requestRemoveMembersFromChat(qint64, qint64) override { }
    void requestRemoveMembersFromChatV2(qint64, const QList<qint64>&, ChatMembersResultDelegate) override { }
    void requestSetChatAdmin(qint64, qint64, bool) override { }
    bool sendChatActivityStatus(qint64, CoreApi::ChatActivity) override { return false; }
    bool updateChatMissedCallsCount(qint64, int) override { return false; }
    bool updateChatSenderDisplayName(qint64, const QString&) override { return false; }
    bool updateChatDraftV2Struct(qint64, const CoreApi::ChatDraftV2&) override { return false; }
    bool setChatMuted(qint64, bool) override { return false; }
    // Nothing is returned and the list stays as passed, so a caller that starts with an empty list
    // sees no chats.
    void getVisibleChatIds(QList<qint64>&) override { }
    void getChatsList(QList<qint64>&) override { }
    int getChatName(qint64, QString&) override { return 1; }
    int getChatSmallAvatarV2(qint64, QByteArray&) override { return 1; }
    int getChatBigAvatarV2(qint64, QByteArray&) override { return 1; }
    int getChatDraftV2Struct(qint64, CoreApi::ChatDraftV2&) override { return 1; }
    int getChatMuted(qint64, bool&) override { return 1; }
    int getChatIdOnServer(qint64, qint64&) override { return 1; }
    int getChatId(qint64, qint64&) override { return 1; }
    int getDeviceBotChatId(qint64&) override { return 1; }
    int getChatUnreadMessageCount(qint64, int&) override { return 1; }
    int getChatUnreadMentionCount(qint64, int&) override { return 1; }
    int getChatMissedCallsCount(qint64, int&) override { return 1; }
    int getChatType(qint64, int&, CoreApi::ChatProperties&) override { return 1; }
    int getChatCreationDate(qint64, QDateTime&) override { return 1; }
    int getChatReferrerUrl(qint64, QString&) override { return 1; }
    int getChatJoined(qint64, bool&) override { return 1; }
    // Agrees with the lookups above: whatever id is asked for, it is not known.
    bool containsChat(qint64) override { return false; }
    int getTotalUnreadMessagesCount() override { return 1; }
    // The last argument is not written, so a caller must not use it as a message id after this
    // call.
    int addChatMissedCallMessage(qint64, const QString&, bool, qint64&) override { return 1; }
    int addChatConferenceCallStartedMessage(qint64, qint64&) override { return 1; }
    // With a limit of 0, any non-empty avatar is above it when code compares sizes.
    qint64 getChatSmallAvatarMaxSize() override { return 0; }
    qint64 getChatBigAvatarMaxSize() override { return 0; }
    void sendChatScreenshotTaken(qint64) override { }
    void requestChatJoinUrl(qint64) override { }
    void requestJoinToChat(qint64, qint64, const QString&, bool) override { }
    int requestGetChatByParentUrl(const QString&, const QString&, bool) override { return 1; }
    void requestJoinChatByChatId(qint64) override { }
    void requestChatByUrl(const QString&) override { }
    void requestChatCommentsInfoByUrl(const QString&) override { }

    // Nothing here sets it back to zero, so a test with several steps should compare against the
    // value before each step.
    int userGroupChatsRequests = 0;
};
