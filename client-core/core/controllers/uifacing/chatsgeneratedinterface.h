#pragma once

#include "core/components/corecomponent.h"
#include "core/components/delegate.h"
#include "core/controllers/chatresulttypes.h"
#include "core/controllers/uifacing/chatscontrollerresults.h"
#include "core/controllers/uifacing/chatsmessageresults.h"
#include "core/controllers/uifacing/int64listresult.h"
#include "core/models/chatsmodeltypes.h"
#include "core/models/contactidwithdescription.h"
#include "core/storages/chatdraftv2.h"

#include <QList>
#include <QString>

namespace CoreApi {

using ChatSendingMessagesResultDelegate =
    Delegate<void(const ::CoreApi::IntResult&, qint64 chatId, const QList<qint64>& messageIds)>;

// The desktop's entry to chats and messages. Getters answer at once on the
// core thread; results and changes come back as the callback signals.
class ChatsGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    virtual ::CoreApi::ByteArrayResult getChatBigAvatarV2(qlonglong chatId) = 0;
    virtual ::CoreApi::BoolResult isChatSmallAvatarEmpty(qlonglong chatId) = 0;
    virtual QByteArray findTextEntities(QString text) = 0;
    virtual QByteArray findTextEntitiesV2(QString text, QByteArray preexistEntities) = 0;

public slots:
    virtual QList<qint64> getChatsList() = 0;
    virtual QList<qint64> getChatsListFiltered(QString filter) = 0;
    virtual QList<qint64> getChatsListFiltered2(QString filter, QString privateChatName) = 0;
    virtual bool isChatPrivate(qlonglong chatId) = 0;
    virtual ::CoreApi::BoolResult isSingleChatWithUnknownContact(qlonglong chatId) = 0;
    virtual ::CoreApi::StringResult getChatName(qlonglong chatId) = 0;
    virtual ::CoreApi::IntResult getChatUnreadMessageCount(qlonglong chatId) = 0;
    virtual ::CoreApi::IntResult getChatUnreadMentionCount(qlonglong chatId) = 0;
    virtual ::CoreApi::IntResult getChatMissedCallsCount(qlonglong chatId) = 0;
    virtual ::CoreApi::ChatTypeResult getChatType(qlonglong chatId) = 0;
    virtual ::CoreApi::ChatTypeResultV2 getChatTypeV2(qlonglong chatId) = 0;
    virtual ::CoreApi::DateTimeResult getChatCreationDate(qlonglong chatId) = 0;
    virtual ::CoreApi::ChatDraftV2Result getChatDraftV2Struct(qlonglong chatId) = 0;
    virtual bool clearChatDraft(qlonglong chatId) = 0;
    virtual ::CoreApi::BoolResult getChatMuted(qlonglong chatId) = 0;
    virtual ::CoreApi::Int64Result getChatLastMessageId(qlonglong chatId) = 0;
    virtual ::CoreApi::Int64Result getChatIdOnServer(qlonglong chatId) = 0;
    virtual ::CoreApi::Int64Result getChatId(qlonglong idOnServer) = 0;
    virtual ::CoreApi::Int64Result getDeviceBotChatId() = 0;
    virtual ::CoreApi::OptionalInt64Result getChatFirstUnreadMessage(qlonglong chatId) = 0;
    virtual ::CoreApi::ByteArrayResult getChatSmallAvatarV2(qlonglong chatId) = 0;
    virtual ::CoreApi::Int64Result getChatColorId(qlonglong chatId) = 0;
    virtual ::CoreApi::Int64ListResult getChatMembersList(qlonglong chatId) = 0;
    virtual ::CoreApi::ChatMemberRoleResult getChatMemberRoleInChat(qlonglong chatId, qlonglong contactId) = 0;
    virtual ::CoreApi::ChatMemberInfoResult getChatMemberInfo(qlonglong chatId, qlonglong contactId) = 0;
    virtual void requestDeleteChat(qlonglong chatId) = 0;
    virtual void requestCloseChat(qlonglong chatId) = 0;
    virtual void requestDeleteAndCloseChat(qlonglong chatId) = 0;
    virtual void requestLeaveChat(qlonglong chatId) = 0;
    virtual void requestDeleteAndLeaveChat(qlonglong chatId) = 0;
    virtual void requestAddMembersToChat(qlonglong chatId, QList<qint64> contactIds) = 0;
    virtual void requestAddMembersToChatV2(qlonglong chatId, QList<::CoreApi::ContactIdWithDescription> members) = 0;
    virtual void requestRemoveMembersFromChat(qlonglong chatId, QList<qint64> contactIds) = 0;
    virtual ::CoreApi::BoolResult getChatJoined(qlonglong chatId) = 0;
    virtual ::CoreApi::Int64ListResult getChatSuggestedContacts(qlonglong chatId, QString partOfName) = 0;
    virtual ::CoreApi::MessagesIdsResult getChatMessagesIds(qlonglong chatId, int position, int count) = 0;
    virtual ::CoreApi::MessagesIdsResult getChatMessagesIdsFromMessage(qlonglong chatId, qlonglong fromMessageId, int offset, int count) = 0;
    virtual ::CoreApi::BoolResult cancelChatMessagesRequest(qlonglong requestId) = 0;
    virtual ::CoreApi::BoolResult cancelAllChatMessagesRequests() = 0;
    virtual ::CoreApi::MessageTypeResult getMessageType(qlonglong messageId) = 0;
    virtual ::CoreApi::StringResult getMessageText(qlonglong messageId) = 0;
    virtual ::CoreApi::ByteArrayResult getMessageTextEntities(qlonglong messageId) = 0;
    virtual ::CoreApi::StringResult getMessageData(qlonglong messageId) = 0;
    virtual ::CoreApi::DateTimeResult getMessageDateTime(qlonglong messageId) = 0;
    virtual ::CoreApi::DateTimeResult getMessageDestructionDateTime(qlonglong messageId) = 0;
    virtual ::CoreApi::StringResult getMessageContentFileName(qlonglong messageId) = 0;
    virtual ::CoreApi::Int64Result getMessageContentFileSize(qlonglong messageId) = 0;
    virtual ::CoreApi::MessageMimeTypeResult getMessageMimeTypeEnum(qlonglong messageId) = 0;
    virtual ::CoreApi::ServiceMessageTypeResult getServiceMessageTypeEnum(qlonglong messageId) = 0;
    virtual ::CoreApi::ByteArrayResult getMessageMimeType(qlonglong messageId) = 0;
    virtual ::CoreApi::Int64Result getMessageFileProgress(qlonglong messageId) = 0;
    virtual ::CoreApi::Int64Result getMessageChatId(qlonglong messageId) = 0;
    virtual ::CoreApi::Int64Result getMessageContactId(qlonglong messageId) = 0;
    virtual ::CoreApi::MessageDeliveryStatusResult getMessageDeliveryStatus(qlonglong messageId) = 0;
    virtual ::CoreApi::MessageContentStateResult getMessageContentState(qlonglong messageId) = 0;
    virtual ::CoreApi::BoolResult getMessageEditedFlag(qlonglong messageId) = 0;
    virtual ::CoreApi::DateTimeResult getMessageEditedDateTime(qlonglong messageId) = 0;
    virtual ::CoreApi::BoolResult getMessageForwardedFlag(qlonglong messageId) = 0;
    virtual ::CoreApi::Int64Result getMessageReplyId(qlonglong messageId) = 0;
    virtual ::CoreApi::Int64Result getContactMessageContactId(qlonglong messageId) = 0;
    virtual ::CoreApi::MessagePreviewInfoResult getMessagePreviewInfo(qlonglong messageId) = 0;
    virtual ::CoreApi::ByteArrayResult getMessageThumbnail(qlonglong messageId) = 0;
    virtual ::CoreApi::MessageInfoResult getMessageInfo(qlonglong messageId) = 0;
    virtual ::CoreApi::ImageMessageResizesResult getImageMessageResizes(qlonglong messageId) = 0;
    virtual ::CoreApi::MessageNewDeviceInfoResult getMessageNewDeviceInfo(qlonglong messageId) = 0;
    virtual bool clearChatUnreadMessageCount(qlonglong chatId) = 0;
    virtual int getTotalUnreadMessagesCount() = 0;
    virtual bool clearChatMessages(qlonglong chatId) = 0;
    virtual void requestChatSendingMessagesV2(qlonglong chatId,
                                              ::CoreApi::ChatSendingMessagesResultDelegate delegate) = 0;

signals:
    void callbackChatDraftChanged(qlonglong chatId, const CoreApi::ChatDraftV2& draft);
    void callbackOnlineMessagesModeRestored();
    void callbackChatMessagesResult(qlonglong chatId, qlonglong position, int count, QList<qint64> messagesIds);
    void callbackChatMessagesFromMessageResult(qlonglong chatId, qlonglong messageId, int count,
                                               QList<qint64> messagesIds);
    void callbackChatSendingMessagesResult(qlonglong chatId, QList<qint64> messagesIds);
    void callbackChatFirstUnreadMessageResult(qlonglong chatId, qlonglong messageId);
    void callbackMessageDeliveryStatusChanged(qlonglong messageId);
    void callbackMessageContentStateChanged(qlonglong messageId);
    void callbackMessageContentProgressChanged(qlonglong messageId);
    void callbackMessageAdded(qlonglong messageId);
    void callbackMessagesDeleted(QList<qint64> messagesIds);
    void callbackMessageEdited(qlonglong messageId);
    void callbackMessageChanged(qlonglong chatId, qlonglong messageId);
    void callbackMessageReplyContentChanged(qlonglong chatId, qlonglong messageId);
    void callbackMessageDeliveryStatusChanged2(qlonglong chatId, qlonglong messageId);
    void callbackMessageContentStateChanged2(qlonglong chatId, qlonglong messageId);
    void callbackMessageContentProgressChanged2(qlonglong chatId, qlonglong messageId);
    void callbackMessageResizeStateChanged(qlonglong chatId, qlonglong messageId, qint8 resizeNumber);
    void callbackMessageResizeProgressChanged(qlonglong chatId, qlonglong messageId, qint8 resizeNumber);
    void callbackMessageAdded2(qlonglong chatId, qlonglong messageId);
    void callbackMessagesDeleted2(qlonglong chatId, QList<qint64> messagesIds);
    void callbackMessageEdited2(qlonglong chatId, qlonglong messageId);
    void callbackMessageAdded3(qlonglong chatId, qlonglong messageId, bool haveMore);
    void callbackMessageAdded4(qlonglong chatId, qlonglong messageId, qlonglong prevMessageId, bool haveMore);
    void callbackLastMessageChanged(qlonglong chatId, qlonglong messageId);
    void callbackTotalUnreadMessagesCountChanged(int count);
    void callbackChatActivityStatusChanged(qlonglong chatId, qlonglong contactId, ::CoreApi::ChatActivity status);
    void callbackResizeDownloadingResult(qlonglong messageId, qint8 resizeNumber,
                                         ::CoreApi::ResizeDownloadingResult result);
    void callbackChatScreenshotTakenResult(qlonglong chatId, ::CoreApi::ChatScreenshonTakenResult result);
    void callbackGroupChatCreated(qlonglong chatId);
    void callbackSingleChatCreated(qlonglong chatId);
    void callbackOpenSingleChatResult(qlonglong chatId);
    void callbackCreateGroupChatResult(qlonglong chatId, ::CoreApi::NewChatResult result);
    void callbackDeleteChatResult(qlonglong chatId, ::CoreApi::DeleteChatResult result);
    void callbackCloseChatResult(qlonglong chatId, ::CoreApi::CloseChatResult result);
    void callbackDeleteAndCloseChatResult(qlonglong chatId, ::CoreApi::CloseChatResult result);
    void callbackLeaveChatResult(qlonglong chatId, ::CoreApi::LeaveChatResult result);
    void callbackDeleteAndLeaveChatResult(qlonglong chatId, ::CoreApi::LeaveChatResult result);
    void callbackUpdateChatName(qlonglong chatId);
    void callbackUpdateChatNameResult(qlonglong chatId, ::CoreApi::UpdateChatResult result);
    void callbackUpdateChatAvatar(qlonglong chatId);
    void callbackUpdateChatAvatarResult(qlonglong chatId, ::CoreApi::UpdateChatResult result);
    void callbackUpdateChatNameAndAvatar(qlonglong chatId);
    void callbackUpdateChatUnread(qlonglong chatId);
    void callbackAddMembersToChat(qlonglong chatId);
    void callbackMemberAddedToChat(qlonglong chatId, qlonglong contactId);
    void callbackMemberJoined(qlonglong chatId, qlonglong contactId);
    void callbackRemoveMembersFromChat(qlonglong chatId);
    void callbackMemberRemovedFromChat(qlonglong chatId, qlonglong contactId);
    void callbackMemberLeftChat(qlonglong chatId, qlonglong contactId);
    void callbackSetChatAdminResult(qlonglong chatId, ::CoreApi::SetAdminResult result);
    void callbackSetChatAdmin(qlonglong chatId, qlonglong contactId, ::CoreApi::ChatMemberRole newRole);
    void callbackChatMembersUpdated(qlonglong chatId);
    void callbackKickedFromChat(qlonglong chatId);
    void callbackChatClosed(qlonglong chatId);
    void callbackChatClosedAndDeleted(qlonglong chatId);
    void callbackChatMuteChanged(qlonglong chatId);
    void callbackChatLastMessageStatusChanged(qlonglong chatId, qlonglong messageId);
    void callbackChatDeletedOnOtherDevice(qlonglong chatId);
    void callbackSendBackupProgress(qint8 percent);
    void callbackSendBackupResult(::CoreApi::SendBackupResult result);
    void callbackRestoreBackupProgress(qint8 percent);
    void callbackRestoreBackupResult(::CoreApi::RestoreBackupResult result);
    void callbackCreateGroupChatV2Result(qlonglong chatId, ::CoreApi::NewChatResult result);
    void callbackCreateGroupChatV3Result(qlonglong chatId, ::CoreApi::NewChatResult result);
    void callbackUpdateChatAvatarV2Result(qlonglong chatId, ::CoreApi::UpdateChatResult result);
    void callbackUpdateChatNameAndAvatarV2Result(qlonglong chatId, ::CoreApi::UpdateChatResult result);
    void callbackMyChatRoleChanged(qlonglong chatId, ::CoreApi::ChatMemberRole newRole);
};

}  // namespace CoreApi
