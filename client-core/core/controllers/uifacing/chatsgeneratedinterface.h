/*
 * Declares the abstract surface through which the user interface reads chats and messages, changes
 * them and hears of changes. Getters return their answer directly, many as a record with a code
 * beside the value. Request methods hand the outcome to a delegate where they take one, and
 * otherwise leave it to the callback signals, which reach every connected listener. Several
 * operations stand side by side in numbered forms that differ in parameters or in the way they
 * answer. Ids tie the parts together: a signal names the chat or message, and the listener reads
 * the new state with the getters.
 */
#pragma once

#include "core/components/corecomponent.h"
#include "core/components/delegate.h"
#include "core/controllers/chatresulttypes.h"
#include "core/controllers/uifacing/chatbyurlcommentscountresult.h"
#include "core/controllers/uifacing/chatcommentsinfobyurlhandler.h"
#include "core/controllers/uifacing/chatscontrollerresults.h"
#include "core/controllers/uifacing/chatsmessageresults.h"
#include "core/controllers/uifacing/int64listresult.h"
#include "core/controllers/uifacing/linkpreviewresults.h"
#include "core/controllers/uifacing/messagesearchresults.h"
#include "core/controllers/uifacing/removechatmessagesresult.h"
#include "core/controllers/uifacing/messageforwardresult.h"
#include "core/controllers/uifacing/relativemessagetype.h"
#include "core/models/chatsmodeltypes.h"
#include "core/models/contactidwithdescription.h"
#include "core/models/memberupdaterequest.h"
#include "core/models/messageremoveresultstruct.h"
#include "core/models/opensinglechatresultdelegate.h"
#include "core/models/resizeinfoforsend.h"
#include "core/models/sendimageformat.h"
#include "core/models/sendoptions.h"
#include "core/storages/chatdraftv2.h"

#include <QList>
#include <QString>

namespace CoreApi {

using ChatSendingMessagesResultDelegate =
    Delegate<void(const ::CoreApi::IntResult&, qint64 chatId, const QList<qint64>& messageIds)>;
// (result, the new message's local id).
using ChatSendMessageResultDelegate = Delegate<void(::CoreApi::SendMessageResult, qint64 messageId)>;
using ChatJoinUrlResultDelegate = Delegate<void(::CoreApi::ChatJoinUrlResult, const QString& url)>;
using ChatByUrlResultDelegate = Delegate<void(::CoreApi::ChatByUrlResult, qint64 chatId)>;
using ChatByUrlCommentsCountResultDelegate = Delegate<void(::CoreApi::ChatByUrlCommentsCountResult, int count)>;
using RemoveChatMessagesResultDelegate =
    Delegate<void(::CoreApi::RemoveChatMessagesResult, const QList<::CoreApi::MessageRemoveResultStruct>& results)>;

// The desktop's entry to chats and messages. Getters answer at once on the
// core thread; results and changes come back as the callback signals.
class ChatsGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // The limit removeChatMessages holds its list to. A list of exactly this size passes, while
    // one id more refuses the whole request with RemoveChatMessagesTooManyIds, so the caller has
    // to split a longer selection. Were the limit 100, 250 ids would need three calls.
    virtual short getRemoveChatMessagesMax() = 0;
    virtual QByteArray findTextEntities(QString text) = 0;
    virtual QByteArray findTextEntitiesV2(QString text, QByteArray preexistEntities) = 0;
    virtual short getSendChatAttachCountMax() = 0;
    virtual qint64 getSendChatAttachSizeMax() = 0;
    virtual ::CoreApi::ByteArrayResult getChatBigAvatarV2(qlonglong chatId) = 0;
    virtual ::CoreApi::BoolResult isChatSmallAvatarEmpty(qlonglong chatId) = 0;
    virtual qint64 getChatSmallAvatarSizeMax() = 0;
    virtual qint64 getChatBigAvatarSizeMax() = 0;
    virtual int getChatDefaultLimit() = 0;
    virtual int getChatLimitForType(::CoreApi::ChatType type) = 0;
    // Where a message stands among its chat's messages, for a scroll bar over
    // the whole chat; not found for a chat not held or a message not of it.
    virtual ::CoreApi::ChatMessagesPlace getChatMessagesPlace(qlonglong chatId, qlonglong messageId) = 0;

public slots:
    // From here on the methods are slots, so they can also be called by name through Qt's
    // meta-object system, which the ones above cannot. The lists hold chat ids, to be looked up
    // one by one with the getters below.
    virtual QList<qint64> getChatsList() = 0;
    virtual QList<qint64> getChatsListFiltered(QString filter) = 0;
    virtual QList<qint64> getChatsListFiltered2(QString filter, QString privateChatName) = 0;
    // A plain bool has no room for a failed look-up, unlike the BoolResult of the next method.
    // Where that matters, getChatType answers with a code.
    virtual bool isChatPrivate(qlonglong chatId) = 0;
    virtual ::CoreApi::BoolResult isSingleChatWithUnknownContact(qlonglong chatId) = 0;
    virtual ::CoreApi::StringResult getChatName(qlonglong chatId) = 0;
    // Read the code before the value in the three counts here: 0 with Ok is a chat with nothing to
    // count, 0 with APIResult::InvalidId a chat that could not be looked up.
    virtual ::CoreApi::IntResult getChatUnreadMessageCount(qlonglong chatId) = 0;
    virtual ::CoreApi::IntResult getChatUnreadMentionCount(qlonglong chatId) = 0;
    virtual ::CoreApi::IntResult getChatMissedCallsCount(qlonglong chatId) = 0;
    // The default type is SingleChat, whose value is 0, so a failed look-up carries a type that
    // looks real. Only the code tells it apart; the same holds for the second form, which adds the
    // chat's properties.
    virtual ::CoreApi::ChatTypeResult getChatType(qlonglong chatId) = 0;
    virtual ::CoreApi::ChatTypeResultV2 getChatTypeV2(qlonglong chatId) = 0;
    virtual ::CoreApi::DateTimeResult getChatCreationDate(qlonglong chatId) = 0;
    // The draft comes by value inside the result, so editing it changes nothing in the chat until
    // updateChatDraftV2Struct is called with it.
    virtual ::CoreApi::ChatDraftV2Result getChatDraftV2Struct(qlonglong chatId) = 0;
    // Returns what the chats model answers. removeChatMessages also takes this path for a draft
    // repaired after messages are removed, so a draft can change without the user editing it.
    virtual bool updateChatDraftV2Struct(qlonglong chatId, const ::CoreApi::ChatDraftV2& draft) = 0;
    virtual bool clearChatDraft(qlonglong chatId) = 0;
    virtual ::CoreApi::BoolResult getChatMuted(qlonglong chatId) = 0;
    virtual ::CoreApi::Int64Result getChatLastMessageId(qlonglong chatId) = 0;
    // Converts a local chat id to the server's, and getChatId converts back. Both are 64-bit
    // integers, so passing one where the other is expected compiles and looks up the wrong chat or
    // none.
    virtual ::CoreApi::Int64Result getChatIdOnServer(qlonglong chatId) = 0;
    virtual ::CoreApi::Int64Result getChatId(qlonglong idOnServer) = 0;
    virtual ::CoreApi::Int64Result getDeviceBotChatId() = 0;
    // Counts from a position in the chat, while the next method counts from a message and an
    // offset. A failed look-up leaves ids empty and anchorIndex 0, so check the code or the size
    // before using anchorIndex on the list.
    virtual ::CoreApi::MessagesIdsResult getChatMessagesIds(qlonglong chatId, int position, int count) = 0;
    virtual ::CoreApi::MessagesIdsResult getChatMessagesIdsFromMessage(qlonglong chatId, qlonglong fromMessageId, int offset, int count) = 0;
    // The caller chooses requestId, and cancelChatMessagesRequest takes the same number, so
    // requests that run together need different ids. The fifth form adds relativeMessage and keeps
    // the delegate type, so one handler can serve both.
    virtual void requestChatMessagesFromMessageV4(qlonglong requestId, qlonglong chatId, qlonglong fromMessageId,
                                                  int offset, int count, ChatMessagesResultDelegateV4 delegate) = 0;
    virtual void requestChatMessagesFromMessageV5(qlonglong requestId, qlonglong chatId,
                                                  ::CoreApi::RelativeMessageType relativeMessage,
                                                  qlonglong fromMessageId, int offset, int count,
                                                  ChatMessagesResultDelegateV4 delegate) = 0;
    virtual ::CoreApi::BoolResult cancelChatMessagesRequest(qlonglong requestId) = 0;
    virtual ::CoreApi::BoolResult cancelAllChatMessagesRequests() = 0;
    virtual void forceCacheMessagesMode() = 0;
    virtual void forceOnlineMessagesMode() = 0;
    virtual void setRetryGetMessagesOnNetworkError(bool value) = 0;
    virtual qlonglong getRetryGetMessagesTimerValue() = 0;
    // Without a delegate the answer is left to callbackChatSendingMessagesResult, which carries no
    // result code. The second form gives its delegate an IntResult, the chat and the ids, so a
    // failure can be told from an empty list.
    virtual void requestChatSendingMessages(qlonglong chatId) = 0;
    virtual void requestChatSendingMessagesV2(qlonglong chatId,
                                              ::CoreApi::ChatSendingMessagesResultDelegate delegate) = 0;
    // The first unread message can be had in three ways: by signal here, at once from
    // getChatFirstUnreadMessage, or through the delegate of the second form.
    virtual void requestChatFirstUnreadMessage(qlonglong chatId) = 0;
    // Three outcomes are possible: a failed look-up, Ok without a value, and Ok with one. Test the
    // code, then hasValue, and only then read value, which is 0 by default.
    virtual ::CoreApi::OptionalInt64Result getChatFirstUnreadMessage(qlonglong chatId) = 0;
    virtual void requestChatFirstUnreadMessageV2(qlonglong chatId, ChatFirstUnreadMessageDelegateV2 delegate) = 0;
    // The delegate gets an IntResult with the number of ids found, then the chat, start message
    // and limit of the request, then the ids. An unknown chat is answered too, with InvalidId and
    // no ids.
    virtual void requestSearchChatMessages(qlonglong chatId, QString searchText, qlonglong fromMsgId, qlonglong limit,
                                           ::CoreApi::SearchChatMessagesDelegate delegate) = 0;
    // filter.text takes precedence: when it is not empty, this is the search above and the
    // filter's kind is not used. With an empty text the kind is looked up, and one without a type
    // identifier finds nothing yet still answers Ok.
    virtual void requestSearchChatMessagesV2(qlonglong chatId, const ::CoreApi::SearchFilter& filter,
                                             qlonglong fromMsgId, qlonglong limit,
                                             ::CoreApi::SearchChatMessagesDelegate delegate) = 0;
    // The message getters need only the message id, not the chat; getMessageChatId leads from a
    // message back to its chat.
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
    virtual void requestMessagePreviewImage(qlonglong messageId,
                                            ::CoreApi::MessagePreviewImageResultDelegate delegate) = 0;
    virtual void requestIVForUrl(QString url, ::CoreApi::IVForUrlResultDelegate delegate) = 0;
    virtual void requestProcessUrl(QString url, ::CoreApi::ProcessUrlResultDelegate delegate) = 0;
    virtual void requestIVForMessage(qlonglong messageId, ::CoreApi::IVForMessageResultDelegate delegate) = 0;
    virtual void requestProcessUrlForMessage(qlonglong messageId,
                                             ::CoreApi::ProcessUrlForMessageResultDelegate delegate) = 0;
    virtual ::CoreApi::ByteArrayResult getMessageThumbnail(qlonglong messageId) = 0;
    virtual ::CoreApi::MessageInfoResult getMessageInfo(qlonglong messageId) = 0;
    virtual ::CoreApi::ImageMessageResizesResult getImageMessageResizes(qlonglong messageId) = 0;
    virtual ::CoreApi::MessageNewDeviceInfoResult getMessageNewDeviceInfo(qlonglong messageId) = 0;
    virtual bool updateChatSenderDisplayName(qlonglong chatId, QString senderDisplayName) = 0;
    virtual bool setChatMuted(qlonglong chatId, bool value) = 0;
    virtual bool clearChatUnreadMessageCount(qlonglong chatId) = 0;
    virtual bool updateChatMissedCallsCount(qlonglong chatId, int count) = 0;
    // Returns nothing and reports trouble only to the log. A single chat's activity goes to the
    // contact, a group's to the chat, and for a private chat or a channel nothing is sent.
    virtual void sendChatActivityStatus(qlonglong chatId, ::CoreApi::ChatActivity status) = 0;
    virtual int getTotalUnreadMessagesCount() = 0;
    virtual bool clearChatMessages(qlonglong chatId) = 0;
    // The size limit is tested before the chat, and either refusal removes nothing. Otherwise
    // missed-call records of those messages that belong to this chat are deleted first, then the
    // messages are marked removed. The model has to answer within the call, because the hook on
    // its signal is dropped right after.
    virtual void removeChatMessages(qlonglong chatId, QList<qint64> ids,
                                    ::CoreApi::RemoveChatMessagesResultDelegate delegate) = 0;
    // Sends nothing for an unknown chat or a user excluded from it, and the caller is not told, as
    // there is neither a return value nor a delegate.
    virtual void sendChatMessageWithFile(qlonglong chatId, QString fileName, QString messageText) = 0;
    // Same as the second form with no entities and no reply. The second in turn calls the third
    // with link preview on and an empty delegate.
    virtual void sendChatMessage(qlonglong chatId, QString messageText) = 0;
    virtual void sendChatMessageV2(qlonglong chatId, QString messageText, QByteArray textEntities,
                                   qlonglong replyToMessageId) = 0;
    // The text form that tells its outcome. The delegate gets a SendMessageResult and the new
    // message's id, which is 0 unless the result is SendMessageOk. A replyToMessageId other than 0
    // in the options must name a message of the same chat.
    virtual void sendChatMessageV3(qlonglong chatId, QString messageText, const ::CoreApi::SendOptions& options,
                                   ::CoreApi::ChatSendMessageResultDelegate delegate) = 0;
    virtual void sendChatVoiceMessage(qlonglong chatId, QString fileName, QString messageText) = 0;
    virtual void sendChatImageMessage(qlonglong chatId, QString fileName, QString messageText) = 0;
    // The resized copies to prepare before the image is sent; none for a chat not held.
    virtual QList<::CoreApi::ResizeInfoForSend> getNeededImageResizes(qlonglong chatId, QString fileName,
                                                                      ::CoreApi::SendImageFormat format, bool hasAlpha,
                                                                      int width, int height, qlonglong size,
                                                                      signed char bits) = 0;
    // Follows getNeededImageResizes: the copies listed there are prepared first and then passed
    // here as resizes. The outcome is returned directly, unlike with sendChatImageMessage.
    virtual ::CoreApi::ChatImageMessageV3Result sendChatImageMessageV3(
        qlonglong chatId, QString fileName, QString messageText, qlonglong replyToMessageId,
        QList<::CoreApi::ResizeInfoForSend> resizes) = 0;
    // The return value tells only whether the download was accepted.
    // callbackResizeDownloadingResult names the same message and resize number with the later
    // outcome.
    virtual ::CoreApi::StartResizeDownloadingResult startResizeDownloading(qlonglong messageId,
                                                                           qint8 resizeNumber) = 0;
    virtual void sendChatSticker(qlonglong chatId, QString stickerData) = 0;
    virtual void sendChatContactMessage(qlonglong chatId, qlonglong contactId) = 0;
    virtual void sendChatScreenshotTaken(qlonglong chatId) = 0;
    // The reply methods take no chat: it is looked up from messageId, and an id the messages model
    // does not know is logged and sends nothing.
    virtual void replyWithChatMessageWithFile(qlonglong messageId, QString fileName, QString messageText) = 0;
    virtual void replyWithChatMessage(qlonglong messageId, QString messageText) = 0;
    virtual void replyWithChatVoiceMessage(qlonglong messageId, QString fileName, QString messageText) = 0;
    virtual void replyWithChatImageMessage(qlonglong messageId, QString fileName, QString messageText) = 0;
    virtual void replyWithChatSticker(qlonglong messageId, QString stickerData) = 0;
    virtual ::CoreApi::MessageForwardResult forwardMessage(qlonglong messageId, qlonglong toChatId) = 0;
    virtual QList<::CoreApi::MessageForwardResult> forwardMessages(QList<qint64> messageIds,
                                                                   QList<qint64> toChatIds) = 0;
    virtual void editMessage(qlonglong messageId, QString messageText) = 0;
    virtual void editMessageV2(qlonglong messageId, QString messageText, QByteArray textEntities) = 0;
    // The message marked can be an earlier one: for a type other than 0 or 3 the nearest earlier
    // received message is used. Nothing is set when the status already matches readed.
    virtual void setMessageReadStatus(qlonglong messageId, bool readed) = 0;
    virtual void startContentUploading(qlonglong messageId) = 0;
    virtual void stopContentUploading(qlonglong messageId) = 0;
    virtual void startContentDownloading(qlonglong messageId) = 0;
    virtual void stopContentDownloading(qlonglong messageId) = 0;
    virtual void stopResizeDownloading(qlonglong messageId) = 0;
    virtual qlonglong requestOpenSingleChat(qlonglong contactId) = 0;
    virtual void requestOpenSingleChatV2(qlonglong contactId, ::OpenSingleChatResultDelegate delegate) = 0;
    virtual ::CoreApi::Int64ListResult getChatMembersList(qlonglong chatId) = 0;
    // A failed look-up answers ChatMemberUser beside its code. That is an ordinary role, so the
    // code has to be read first. ChatMemberInfo of the next method has the same default.
    virtual ::CoreApi::ChatMemberRoleResult getChatMemberRoleInChat(qlonglong chatId, qlonglong contactId) = 0;
    virtual ::CoreApi::ChatMemberInfoResult getChatMemberInfo(qlonglong chatId, qlonglong contactId) = 0;
    // Delete, close and leave are separate requests, each with its own result signal. The two
    // combined forms have their own signals as well, but share the types CloseChatResult and
    // LeaveChatResult with the single ones.
    virtual void requestDeleteChat(qlonglong chatId) = 0;
    virtual void requestCloseChat(qlonglong chatId) = 0;
    virtual void requestDeleteAndCloseChat(qlonglong chatId) = 0;
    virtual void requestLeaveChat(qlonglong chatId) = 0;
    virtual void requestDeleteAndLeaveChat(qlonglong chatId) = 0;
    virtual void requestUpdateChatName(qlonglong chatId, QString groupChatName) = 0;
    // Comes in three forms: plain contact ids, ids with descriptions, and the latter with a
    // delegate. requestRemoveMembersFromChatV2 uses the same delegate type.
    virtual void requestAddMembersToChat(qlonglong chatId, QList<qint64> contactIds) = 0;
    virtual void requestAddMembersToChatV2(qlonglong chatId, QList<::CoreApi::ContactIdWithDescription> members) = 0;
    virtual void requestAddMembersToChatV3(qlonglong chatId, QList<::CoreApi::ContactIdWithDescription> members,
                                           ::ChatMembersResultDelegate delegate) = 0;
    virtual void requestRemoveMembersFromChat(qlonglong chatId, QList<qint64> contactIds) = 0;
    virtual void requestRemoveMembersFromChatV2(qlonglong chatId, QList<qint64> contactIds,
                                                ::ChatMembersResultDelegate delegate) = 0;
    virtual void requestSetChatAdmin(qlonglong chatId, qlonglong contactId, bool set) = 0;
    // Takes no delegate; callbackSendBackupProgress and callbackSendBackupResult tell how it goes.
    // The result keeps a file that could not be written apart from a failed packing.
    virtual void requestSendBackup() = 0;
    // Restoring starts from a message id. RestoreBackupResult keeps apart an unreadable message,
    // one that is no backup, missing content, an unreadable file and a failed restorer.
    virtual void requestRestoreBackup(qlonglong messageId) = 0;
    // The numbered creation forms differ in whether members are bare ids or come with
    // descriptions, and whether avatars and chat properties are given. The fourth and fifth forms
    // have the same parameters, so the compiler will not notice one used for the other.
    virtual qlonglong requestCreateGroupChatV2(QList<qint64> members, QString chatName) = 0;
    virtual qlonglong requestCreateGroupChatWithAvatarV2(QList<qint64> members, QString chatName,
                                                         QByteArray groupChatBigAvatar,
                                                         QByteArray groupChatSmallAvatar) = 0;
    // Both avatars are byte arrays, so swapped arguments would compile. The big one comes first in
    // each method that takes the pair.
    virtual void requestUpdateChatAvatarV2(qlonglong chatId, QByteArray groupChatBigAvatar,
                                           QByteArray groupChatSmallAvatar) = 0;
    virtual void requestUpdateChatNameAndAvatarV2(qlonglong chatId, QString groupChatName,
                                                  QByteArray groupChatBigAvatar, QByteArray groupChatSmallAvatar) = 0;
    virtual ::CoreApi::ByteArrayResult getChatSmallAvatarV2(qlonglong chatId) = 0;
    virtual qlonglong requestCreateGroupChatV3(QList<qint64> members, QString chatName,
                                               const ::CoreApi::ChatProperties& properties) = 0;
    virtual qlonglong requestCreateGroupChatWithAvatarV3(QList<qint64> members, QString chatName,
                                                         QByteArray groupChatBigAvatar,
                                                         QByteArray groupChatSmallAvatar,
                                                         const ::CoreApi::ChatProperties& properties) = 0;
    virtual qlonglong requestCreateGroupChatV4(QList<::CoreApi::ContactIdWithDescription> members, QString chatName,
                                               const ::CoreApi::ChatProperties& properties) = 0;
    virtual qlonglong requestCreateGroupChatWithAvatarV4(QList<::CoreApi::ContactIdWithDescription> members,
                                                         QString chatName, QByteArray groupChatBigAvatar,
                                                         QByteArray groupChatSmallAvatar,
                                                         const ::CoreApi::ChatProperties& properties) = 0;
    // Channels and the unencrypted chats have methods of their own, with bare member ids and no
    // ChatProperties: the kind is fixed by the method chosen.
    virtual qlonglong requestCreateChannelWithAvatar(QList<qint64> members, QString chatName,
                                                     QByteArray groupChatBigAvatar,
                                                     QByteArray groupChatSmallAvatar) = 0;
    virtual qlonglong requestCreateUnencryptedChannel(QList<qint64> members, QString chatName,
                                                      QByteArray groupChatBigAvatar,
                                                      QByteArray groupChatSmallAvatar) = 0;
    virtual qlonglong requestCreateUnencryptedFreeToJoinGroupChat(QList<qint64> members, QString chatName,
                                                                  QByteArray groupChatBigAvatar,
                                                                  QByteArray groupChatSmallAvatar) = 0;
    virtual qlonglong requestCreateGroupChatV5(QList<::CoreApi::ContactIdWithDescription> members, QString chatName,
                                               const ::CoreApi::ChatProperties& properties) = 0;
    virtual qlonglong requestCreateGroupChatWithAvatarV5(QList<::CoreApi::ContactIdWithDescription> members,
                                                         QString chatName, QByteArray groupChatBigAvatar,
                                                         QByteArray groupChatSmallAvatar,
                                                         const ::CoreApi::ChatProperties& properties) = 0;
    virtual ::CoreApi::Int64Result getChatColorId(qlonglong chatId) = 0;
    virtual void requestChatJoinUrl(qlonglong chatId, ::CoreApi::ChatJoinUrlResultDelegate delegate) = 0;
    virtual void requestGetChatByJoinUrl(QString internalUrl, QString referrerUrl, bool join,
                                         ::CoreApi::GetChatByJoinUrlResultDelegate delegate) = 0;
    virtual void requestGetChatByParentUrl(QString normalizedUrl, QString referrerUrl, bool join,
                                           ::CoreApi::GetChatByParentUrlResultDelegate delegate) = 0;
    virtual void requestJoinChatByChatId(qlonglong chatId, ::CoreApi::JoinChatByChatIdResultDelegate delegate) = 0;
    virtual ::CoreApi::StringResult getChatReferrerUrl(qlonglong chatId) = 0;
    virtual ::CoreApi::StringResult getReferrerToMessage(qlonglong messageId) = 0;
    virtual void requestIVForCommentsChat(qlonglong chatId, ::CoreApi::IVForCommentsChatResultDelegate delegate) = 0;
    virtual ::CoreApi::StringResult getChatIVOriginalUrl(qlonglong chatId) = 0;
    virtual ::CoreApi::StringResult getChatIVTitle(qlonglong chatId) = 0;
    virtual ::CoreApi::Int64Result getReferrerChatIdForCommentsChat(qlonglong chatId) = 0;
    virtual void requestChatByUrl(QString normalizedUrl, ::CoreApi::ChatByUrlResultDelegate delegate) = 0;
    virtual void requestChatByUrlCommentsCount(QString normalizedUrl,
                                               ::CoreApi::ChatByUrlCommentsCountResultDelegate delegate) = 0;
    virtual void requestChatCommentsInfoByUrl(QString normalizedUrl,
                                              ::CoreApi::ChatCommentsInfoByUrlResultDelegate delegate) = 0;
    virtual void requestMessageMiniBubbleInfo(qlonglong messageId, ::MessageMiniBubbleInfoResultDelegate delegate) = 0;
    virtual ::CoreApi::BoolResult getChatJoined(qlonglong chatId) = 0;
    virtual ::CoreApi::Int64ListResult getChatSuggestedContacts(qlonglong chatId, QString partOfName) = 0;
    virtual void requestChatInfoUpdate(qlonglong chatId) = 0;

signals:
    // Signals get their bodies from Qt's moc, so they are emitted rather than implemented by
    // subclasses. A listener on another thread is served through a queued connection, for which
    // each argument type has to be known to Qt's metatype system.
    void callbackChatDraftChanged(qlonglong chatId, const CoreApi::ChatDraftV2& draft);
    void callbackOnlineMessagesModeRestored();
    void callbackChatMessagesResult(qlonglong chatId, qlonglong position, int count, QList<qint64> messagesIds);
    void callbackChatMessagesFromMessageResult(qlonglong chatId, qlonglong messageId, int count,
                                               QList<qint64> messagesIds);
    void callbackChatSendingMessagesResult(qlonglong chatId, QList<qint64> messagesIds);
    void callbackChatFirstUnreadMessageResult(qlonglong chatId, qlonglong messageId);
    // This signal and the five after it name only messages; each has a form ending in 2 that names
    // the chat as well. A listener that shows one chat can filter with the latter without calling
    // getMessageChatId.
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
    // Adds haveMore to the second form. The fourth also names the previous message, so a listener
    // can place the new one without asking for its neighbour.
    void callbackMessageAdded3(qlonglong chatId, qlonglong messageId, bool haveMore);
    void callbackMessageAdded4(qlonglong chatId, qlonglong messageId, qlonglong prevMessageId, bool haveMore);
    void callbackLastMessageChanged(qlonglong chatId, qlonglong messageId);
    // Carries the count itself, so listeners need no call to getTotalUnreadMessagesCount.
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
    // For names and avatars the signals come in two kinds: those ending in Result carry the
    // outcome of a request, while the plain ones give only the chat, whose new state is read with
    // the getters.
    void callbackUpdateChatName(qlonglong chatId);
    void callbackUpdateChatNameResult(qlonglong chatId, ::CoreApi::UpdateChatResult result);
    void callbackUpdateChatAvatar(qlonglong chatId);
    void callbackUpdateChatAvatarResult(qlonglong chatId, ::CoreApi::UpdateChatResult result);
    void callbackUpdateChatNameAndAvatar(qlonglong chatId);
    void callbackUpdateChatUnread(qlonglong chatId);
    void callbackAddMembersToChat(qlonglong chatId);
    // Added, joined, removed and left are four signals with the same arguments, so a handler
    // shared by them cannot tell from these which one came.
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
    // Names no contact, as the role is the user's own; callbackSetChatAdmin is the signal that
    // names one.
    void callbackMyChatRoleChanged(qlonglong chatId, ::CoreApi::ChatMemberRole newRole);
};

}  // namespace CoreApi
