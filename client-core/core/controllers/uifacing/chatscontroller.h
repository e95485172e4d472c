/*
 * Gives the desktop its entry points for chats and messages and tracks the requests that the
 * models answer later. A call comes in through the overridden interface methods, and work that
 * cannot finish at once is remembered in a pending field until a model's notification reaches one
 * of the private slots or hooks. Many answers carry too little to identify their request, so the
 * order of the queues and the numbers of the hooks do the matching. Those pending fields are
 * shared between the method that asks, the handler that answers and the methods that drop
 * requests, and have to change together.
 */
#pragma once

#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/delegateproxy.h"
#include "core/controllers/uifacing/int64listresult.h"
#include "core/controllers/uifacing/lazycallholder.h"
#include "core/controllers/uifacing/orderedrequestanswers.h"
#include "core/models/contactsmodeltypes.h"
#include "core/models/usermessagesmodelinterface.h"
#include "core/storages/callrecordentity.h"
#include "core/utils/optional.h"
#include "core/utils/qtsingleshottimer.h"
#include "core/utils/singleshottimer.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QTimer>

#include <functional>
#include <memory>

// Forward declarations suffice for these types because the header holds them through pointers.
// UserMessagesModelInterface is included in full instead, since its nested MessagesResult appears
// in a slot's signature.
class CallModelInterface;
class ChatInfoInterface;
class ChatsModelInterface;
class ContactsModelInterface;
class QNetworkAccessManager;
class QThread;
class StoragePackerInterface;
class StorageRestorerInterface;

namespace CoreApi {

// Declared inside the namespace on purpose: a declaration outside it would name a different,
// global type, and the shared pointers below would no longer match the real interfaces.
class AccountModelInternalInterface;
class CoreStateGeneratedInterface;
class CryptoContainerInterface;
class PlatformInterface;
class StateDispatcherInterface;

// Chats and messages for the desktop over the chats, messages and contacts
// models. It keeps almost no chat data of its own: getters read the models at
// call time, and the models' notifications reach the desktop through the
// controller's own signals.
class ChatsController : public ChatsGeneratedInterface, public LazyCallHolder
{
    Q_OBJECT

public:
    // The contacts model comes with a separate CoreComponent handle, contactsModelDependency, and
    // both are stored. The thread is an argument without a field of its own in this class, so code
    // here cannot reach it later through a member.
    ChatsController(const std::shared_ptr<QThread>& thread, const std::shared_ptr<PlatformInterface>& platform,
                    const std::shared_ptr<AccountModelInternalInterface>& accountModel,
                    std::shared_ptr<ContactsModelInterface> contactsModel,
                    std::shared_ptr<CoreComponent> contactsModelDependency,
                    std::shared_ptr<ChatsModelInterface> chatsModel,
                    std::shared_ptr<UserMessagesModelInterface> userMessagesModel,
                    std::shared_ptr<CryptoContainerInterface> cryptoContainer,
                    std::shared_ptr<CallModelInterface> callModel,
                    std::shared_ptr<StoragePackerInterface> storagePacker,
                    std::shared_ptr<StorageRestorerInterface> storageRestorer,
                    const std::shared_ptr<StateDispatcherInterface>& stateDispatcher);
    ~ChatsController() override;

    ::CoreApi::ByteArrayResult getChatBigAvatarV2(qlonglong chatId) override;
    ::CoreApi::BoolResult isChatSmallAvatarEmpty(qlonglong chatId) override;
    qint64 getChatSmallAvatarSizeMax() override;
    qint64 getChatBigAvatarSizeMax() override;
    int getChatDefaultLimit() override;
    int getChatLimitForType(::CoreApi::ChatType type) override;
    ::CoreApi::ChatMessagesPlace getChatMessagesPlace(qlonglong chatId, qlonglong messageId) override;

public slots:
    // Plain operations of the interface that can also be invoked by name.
    short getRemoveChatMessagesMax() override;
    // The slots spell out argument types in full because the meta-object system records them as
    // text. Calls by name and string-based connections compare that text, so qlonglong and qint64,
    // or a type with and without ::CoreApi::, count as different signatures even where C++ sees
    // one type.
    QByteArray findTextEntities(QString text) override;
    QByteArray findTextEntitiesV2(QString text, QByteArray preexistEntities) override;
    short getSendChatAttachCountMax() override;
    qint64 getSendChatAttachSizeMax() override;

    // The list getters return a bare list, with no result code beside it. A caller therefore
    // cannot tell an empty answer from one that could not be given, unlike with the getters that
    // return a result type.
    QList<qint64> getChatsList() override;
    QList<qint64> getChatsListFiltered(QString filter) override;
    QList<qint64> getChatsListFiltered2(QString filter, QString privateChatName) override;
    bool isChatPrivate(qlonglong chatId) override;
    ::CoreApi::BoolResult isSingleChatWithUnknownContact(qlonglong chatId) override;
    ::CoreApi::StringResult getChatName(qlonglong chatId) override;
    ::CoreApi::IntResult getChatUnreadMessageCount(qlonglong chatId) override;
    ::CoreApi::IntResult getChatUnreadMentionCount(qlonglong chatId) override;
    ::CoreApi::IntResult getChatMissedCallsCount(qlonglong chatId) override;
    ::CoreApi::ChatTypeResult getChatType(qlonglong chatId) override;
    ::CoreApi::ChatTypeResultV2 getChatTypeV2(qlonglong chatId) override;
    ::CoreApi::DateTimeResult getChatCreationDate(qlonglong chatId) override;
    ::CoreApi::ChatDraftV2Result getChatDraftV2Struct(qlonglong chatId) override;
    // The draft travels as a whole structure, so a change to one part of it means passing the
    // complete draft again. The bool is the sole outcome reported to the caller; it carries no
    // reason for a refusal.
    bool updateChatDraftV2Struct(qlonglong chatId, const ::CoreApi::ChatDraftV2& draft) override;
    bool clearChatDraft(qlonglong chatId) override;
    ::CoreApi::BoolResult getChatMuted(qlonglong chatId) override;
    ::CoreApi::Int64Result getChatLastMessageId(qlonglong chatId) override;
    ::CoreApi::Int64Result getChatIdOnServer(qlonglong chatId) override;
    ::CoreApi::Int64Result getChatId(qlonglong idOnServer) override;
    ::CoreApi::Int64Result getDeviceBotChatId() override;
    ::CoreApi::MessagesIdsResult getChatMessagesIds(qlonglong chatId, int position, int count) override;
    ::CoreApi::MessagesIdsResult getChatMessagesIdsFromMessage(qlonglong chatId, qlonglong fromMessageId, int offset, int count) override;
    // The caller chooses requestId, and cancelChatMessagesRequest takes the same number back. Two
    // requests that are open together therefore need different ids, or a cancel could not say
    // which of them it means.
    void requestChatMessagesFromMessageV4(qlonglong requestId, qlonglong chatId, qlonglong fromMessageId, int offset,
                                          int count, ChatMessagesResultDelegateV4 delegate) override;
    // Adds relativeMessage to the arguments of the V4 form and keeps that form's delegate type.
    // requestChatMessagesPage accepts the same set plus a logging switch, so both forms can be
    // expressed through it.
    void requestChatMessagesFromMessageV5(qlonglong requestId, qlonglong chatId,
                                          ::CoreApi::RelativeMessageType relativeMessage, qlonglong fromMessageId,
                                          int offset, int count, ChatMessagesResultDelegateV4 delegate) override;
    ::CoreApi::BoolResult cancelChatMessagesRequest(qlonglong requestId) override;
    ::CoreApi::BoolResult cancelAllChatMessagesRequests() override;
    void forceCacheMessagesMode() override;
    void forceOnlineMessagesMode() override;
    void setRetryGetMessagesOnNetworkError(bool value) override;
    qlonglong getRetryGetMessagesTimerValue() override;
    void requestChatSendingMessages(qlonglong chatId) override;
    // The delegate waits in sendingMessagesProxy, which goes with a single chat id. The controller
    // thus has room to describe one waiting chat, not one per caller.
    void requestChatSendingMessagesV2(qlonglong chatId,
                                      ::CoreApi::ChatSendingMessagesResultDelegate delegate) override;
    void requestChatFirstUnreadMessage(qlonglong chatId) override;
    ::CoreApi::OptionalInt64Result getChatFirstUnreadMessage(qlonglong chatId) override;
    void requestChatFirstUnreadMessageV2(qlonglong chatId, ChatFirstUnreadMessageDelegateV2 delegate) override;
    void requestSearchChatMessages(qlonglong chatId, QString searchText, qlonglong fromMsgId, qlonglong limit,
                                   ::CoreApi::SearchChatMessagesDelegate delegate) override;
    void requestSearchChatMessagesV2(qlonglong chatId, const ::CoreApi::SearchFilter& filter, qlonglong fromMsgId,
                                     qlonglong limit, ::CoreApi::SearchChatMessagesDelegate delegate) override;
    ::CoreApi::MessageTypeResult getMessageType(qlonglong messageId) override;
    ::CoreApi::StringResult getMessageText(qlonglong messageId) override;
    ::CoreApi::ByteArrayResult getMessageTextEntities(qlonglong messageId) override;
    ::CoreApi::StringResult getMessageData(qlonglong messageId) override;
    ::CoreApi::DateTimeResult getMessageDateTime(qlonglong messageId) override;
    ::CoreApi::DateTimeResult getMessageDestructionDateTime(qlonglong messageId) override;
    ::CoreApi::StringResult getMessageContentFileName(qlonglong messageId) override;
    ::CoreApi::Int64Result getMessageContentFileSize(qlonglong messageId) override;
    ::CoreApi::MessageMimeTypeResult getMessageMimeTypeEnum(qlonglong messageId) override;
    ::CoreApi::ServiceMessageTypeResult getServiceMessageTypeEnum(qlonglong messageId) override;
    ::CoreApi::ByteArrayResult getMessageMimeType(qlonglong messageId) override;
    ::CoreApi::Int64Result getMessageFileProgress(qlonglong messageId) override;
    ::CoreApi::Int64Result getMessageChatId(qlonglong messageId) override;
    ::CoreApi::Int64Result getMessageContactId(qlonglong messageId) override;
    ::CoreApi::MessageDeliveryStatusResult getMessageDeliveryStatus(qlonglong messageId) override;
    ::CoreApi::MessageContentStateResult getMessageContentState(qlonglong messageId) override;
    ::CoreApi::BoolResult getMessageEditedFlag(qlonglong messageId) override;
    ::CoreApi::DateTimeResult getMessageEditedDateTime(qlonglong messageId) override;
    ::CoreApi::BoolResult getMessageForwardedFlag(qlonglong messageId) override;
    ::CoreApi::Int64Result getMessageReplyId(qlonglong messageId) override;
    ::CoreApi::Int64Result getContactMessageContactId(qlonglong messageId) override;
    ::CoreApi::MessagePreviewInfoResult getMessagePreviewInfo(qlonglong messageId) override;
    void requestMessagePreviewImage(qlonglong messageId,
                                    ::CoreApi::MessagePreviewImageResultDelegate delegate) override;
    // Instant view answers are matched to their callers by the id the model returns for each
    // request; askIV holds that bookkeeping, including the case where the answer comes before the
    // id.
    void requestIVForUrl(QString url, ::CoreApi::IVForUrlResultDelegate delegate) override;
    void requestProcessUrl(QString url, ::CoreApi::ProcessUrlResultDelegate delegate) override;
    void requestIVForMessage(qlonglong messageId, ::CoreApi::IVForMessageResultDelegate delegate) override;
    void requestProcessUrlForMessage(qlonglong messageId,
                                     ::CoreApi::ProcessUrlForMessageResultDelegate delegate) override;
    ::CoreApi::ByteArrayResult getMessageThumbnail(qlonglong messageId) override;
    ::CoreApi::MessageInfoResult getMessageInfo(qlonglong messageId) override;
    ::CoreApi::ImageMessageResizesResult getImageMessageResizes(qlonglong messageId) override;
    ::CoreApi::MessageNewDeviceInfoResult getMessageNewDeviceInfo(qlonglong messageId) override;
    bool updateChatSenderDisplayName(qlonglong chatId, QString senderDisplayName) override;
    bool setChatMuted(qlonglong chatId, bool value) override;
    bool clearChatUnreadMessageCount(qlonglong chatId) override;
    bool updateChatMissedCallsCount(qlonglong chatId, int count) override;
    void sendChatActivityStatus(qlonglong chatId, ::CoreApi::ChatActivity status) override;
    int getTotalUnreadMessagesCount() override;
    bool clearChatMessages(qlonglong chatId) override;
    void removeChatMessages(qlonglong chatId, QList<qint64> ids,
                            ::CoreApi::RemoveChatMessagesResultDelegate delegate) override;
    void sendChatMessageWithFile(qlonglong chatId, QString fileName, QString messageText) override;
    void sendChatMessage(qlonglong chatId, QString messageText) override;
    // Returns nothing and takes no delegate, so the caller gets no direct outcome here. The V3
    // form accepts a delegate for that and moves the extra arguments into SendOptions.
    void sendChatMessageV2(qlonglong chatId, QString messageText, QByteArray textEntities,
                           qlonglong replyToMessageId) override;
    void sendChatMessageV3(qlonglong chatId, QString messageText, const ::CoreApi::SendOptions& options,
                           ::CoreApi::ChatSendMessageResultDelegate delegate) override;
    void sendChatVoiceMessage(qlonglong chatId, QString fileName, QString messageText) override;
    void sendChatImageMessage(qlonglong chatId, QString fileName, QString messageText) override;
    // bits is part of the interface; the resize plan does not use it.
    QList<::CoreApi::ResizeInfoForSend> getNeededImageResizes(qlonglong chatId, QString fileName,
                                                              ::CoreApi::SendImageFormat format, bool hasAlpha,
                                                              int width, int height, qlonglong size,
                                                              signed char bits) override;
    ::CoreApi::ChatImageMessageV3Result sendChatImageMessageV3(qlonglong chatId, QString fileName,
                                                               QString messageText, qlonglong replyToMessageId,
                                                               QList<::CoreApi::ResizeInfoForSend> resizes) override;
    ::CoreApi::StartResizeDownloadingResult startResizeDownloading(qlonglong messageId, qint8 resizeNumber) override;
    void sendChatSticker(qlonglong chatId, QString stickerData) override;
    void sendChatContactMessage(qlonglong chatId, qlonglong contactId) override;
    void sendChatScreenshotTaken(qlonglong chatId) override;
    void replyWithChatMessageWithFile(qlonglong messageId, QString fileName, QString messageText) override;
    void replyWithChatMessage(qlonglong messageId, QString messageText) override;
    void replyWithChatVoiceMessage(qlonglong messageId, QString fileName, QString messageText) override;
    void replyWithChatImageMessage(qlonglong messageId, QString fileName, QString messageText) override;
    void replyWithChatSticker(qlonglong messageId, QString stickerData) override;
    ::CoreApi::MessageForwardResult forwardMessage(qlonglong messageId, qlonglong toChatId) override;
    // Takes two lists but returns one flat list of results, so the shape of the answer alone does
    // not separate messages from target chats.
    QList<::CoreApi::MessageForwardResult> forwardMessages(QList<qint64> messageIds,
                                                           QList<qint64> toChatIds) override;
    void editMessage(qlonglong messageId, QString messageText) override;
    void editMessageV2(qlonglong messageId, QString messageText, QByteArray textEntities) override;
    void setMessageReadStatus(qlonglong messageId, bool readed) override;
    void startContentUploading(qlonglong messageId) override;
    void stopContentUploading(qlonglong messageId) override;
    void startContentDownloading(qlonglong messageId) override;
    void stopContentDownloading(qlonglong messageId) override;
    // Takes no resize number, in contrast to startResizeDownloading. The message id alone has to
    // identify the transfer to stop.
    void stopResizeDownloading(qlonglong messageId) override;
    qlonglong requestOpenSingleChat(qlonglong contactId) override;
    // This delegate type is looked up in the global namespace, as are those for chat members and
    // mini bubbles, while the neighbouring ones live in CoreApi. The leading colons matter: the
    // prefix cannot be swapped without naming another type.
    void requestOpenSingleChatV2(qlonglong contactId, ::OpenSingleChatResultDelegate delegate) override;
    ::CoreApi::Int64ListResult getChatMembersList(qlonglong chatId) override;
    ::CoreApi::ChatMemberRoleResult getChatMemberRoleInChat(qlonglong chatId, qlonglong contactId) override;
    ::CoreApi::ChatMemberInfoResult getChatMemberInfo(qlonglong chatId, qlonglong contactId) override;
    void requestDeleteChat(qlonglong chatId) override;
    void requestCloseChat(qlonglong chatId) override;
    void requestDeleteAndCloseChat(qlonglong chatId) override;
    void requestLeaveChat(qlonglong chatId) override;
    void requestDeleteAndLeaveChat(qlonglong chatId) override;
    void requestUpdateChatName(qlonglong chatId, QString groupChatName) override;
    // Takes plain contact ids, whereas the shared path in startMembersOperation takes
    // ContactIdWithDescription. Ids have to be wrapped in that type before they can go that way;
    // the removal requests are in the same position.
    void requestAddMembersToChat(qlonglong chatId, QList<qint64> contactIds) override;
    void requestAddMembersToChatV2(qlonglong chatId, QList<::CoreApi::ContactIdWithDescription> members) override;
    void requestAddMembersToChatV3(qlonglong chatId, QList<::CoreApi::ContactIdWithDescription> members,
                                   ::ChatMembersResultDelegate delegate) override;
    void requestRemoveMembersFromChat(qlonglong chatId, QList<qint64> contactIds) override;
    void requestRemoveMembersFromChatV2(qlonglong chatId, QList<qint64> contactIds,
                                        ::ChatMembersResultDelegate delegate) override;
    void requestSetChatAdmin(qlonglong chatId, qlonglong contactId, bool set) override;
    void requestSendBackup() override;
    void requestRestoreBackup(qlonglong messageId) override;
    qlonglong requestCreateGroupChatV2(QList<qint64> members, QString chatName) override;
    qlonglong requestCreateGroupChatWithAvatarV2(QList<qint64> members, QString chatName,
                                                 QByteArray groupChatBigAvatar,
                                                 QByteArray groupChatSmallAvatar) override;
    void requestUpdateChatAvatarV2(qlonglong chatId, QByteArray groupChatBigAvatar,
                                   QByteArray groupChatSmallAvatar) override;
    void requestUpdateChatNameAndAvatarV2(qlonglong chatId, QString groupChatName, QByteArray groupChatBigAvatar,
                                          QByteArray groupChatSmallAvatar) override;
    ::CoreApi::ByteArrayResult getChatSmallAvatarV2(qlonglong chatId) override;
    // The creation requests differ in three things: plain or described members, avatars or none,
    // and chat properties or none. createGroupChat takes the fullest set, so a shorter form has to
    // fill in what it lacks, for instance empty byte arrays for the two avatars.
    qlonglong requestCreateGroupChatV3(QList<qint64> members, QString chatName,
                                       const ::CoreApi::ChatProperties& properties) override;
    qlonglong requestCreateGroupChatWithAvatarV3(QList<qint64> members, QString chatName,
                                                 QByteArray groupChatBigAvatar, QByteArray groupChatSmallAvatar,
                                                 const ::CoreApi::ChatProperties& properties) override;
    qlonglong requestCreateGroupChatV4(QList<::CoreApi::ContactIdWithDescription> members, QString chatName,
                                       const ::CoreApi::ChatProperties& properties) override;
    qlonglong requestCreateGroupChatWithAvatarV4(QList<::CoreApi::ContactIdWithDescription> members,
                                                 QString chatName, QByteArray groupChatBigAvatar,
                                                 QByteArray groupChatSmallAvatar,
                                                 const ::CoreApi::ChatProperties& properties) override;
    qlonglong requestCreateChannelWithAvatar(QList<qint64> members, QString chatName, QByteArray groupChatBigAvatar,
                                             QByteArray groupChatSmallAvatar) override;
    qlonglong requestCreateUnencryptedChannel(QList<qint64> members, QString chatName, QByteArray groupChatBigAvatar,
                                              QByteArray groupChatSmallAvatar) override;
    qlonglong requestCreateUnencryptedFreeToJoinGroupChat(QList<qint64> members, QString chatName,
                                                          QByteArray groupChatBigAvatar,
                                                          QByteArray groupChatSmallAvatar) override;
    qlonglong requestCreateGroupChatV5(QList<::CoreApi::ContactIdWithDescription> members, QString chatName,
                                       const ::CoreApi::ChatProperties& properties) override;
    qlonglong requestCreateGroupChatWithAvatarV5(QList<::CoreApi::ContactIdWithDescription> members,
                                                 QString chatName, QByteArray groupChatBigAvatar,
                                                 QByteArray groupChatSmallAvatar,
                                                 const ::CoreApi::ChatProperties& properties) override;
    ::CoreApi::Int64Result getChatColorId(qlonglong chatId) override;
    void requestChatJoinUrl(qlonglong chatId, ::CoreApi::ChatJoinUrlResultDelegate delegate) override;
    // A join may have to wait for the connection. In that case the work is parked in
    // deferredJoinRequest and the caller's delegate in waitingJoinDelegate, with deferredJoinTimer
    // limiting the wait.
    void requestGetChatByJoinUrl(QString internalUrl, QString referrerUrl, bool join,
                                 ::CoreApi::GetChatByJoinUrlResultDelegate delegate) override;
    void requestGetChatByParentUrl(QString normalizedUrl, QString referrerUrl, bool join,
                                   ::CoreApi::GetChatByParentUrlResultDelegate delegate) override;
    void requestJoinChatByChatId(qlonglong chatId, ::CoreApi::JoinChatByChatIdResultDelegate delegate) override;
    ::CoreApi::StringResult getChatReferrerUrl(qlonglong chatId) override;
    ::CoreApi::StringResult getReferrerToMessage(qlonglong messageId) override;
    void requestIVForCommentsChat(qlonglong chatId, ::CoreApi::IVForCommentsChatResultDelegate delegate) override;
    ::CoreApi::StringResult getChatIVOriginalUrl(qlonglong chatId) override;
    ::CoreApi::StringResult getChatIVTitle(qlonglong chatId) override;
    ::CoreApi::Int64Result getReferrerChatIdForCommentsChat(qlonglong chatId) override;
    // Requests of this kind are served one after another through pendingChatsByUrl, so a delegate
    // may wait for the answers to earlier URLs before its own URL is even asked.
    void requestChatByUrl(QString normalizedUrl, ::CoreApi::ChatByUrlResultDelegate delegate) override;
    void requestChatByUrlCommentsCount(QString normalizedUrl,
                                       ::CoreApi::ChatByUrlCommentsCountResultDelegate delegate) override;
    void requestChatCommentsInfoByUrl(QString normalizedUrl,
                                      ::CoreApi::ChatCommentsInfoByUrlResultDelegate delegate) override;
    void requestMessageMiniBubbleInfo(qlonglong messageId, ::MessageMiniBubbleInfoResultDelegate delegate) override;
    ::CoreApi::BoolResult getChatJoined(qlonglong chatId) override;
    ::CoreApi::Int64ListResult getChatSuggestedContacts(qlonglong chatId, QString partOfName) override;
    void requestChatInfoUpdate(qlonglong chatId) override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

    // The contact behind a single or private chat; none for other chats.
    utility::optional<qint64> getSingleChatContactId(qint64 chatId);

private slots:
    // Targets of the model wiring; what they pass on to the desktop is the
    // notification relay's business.
    void onCallbackOpenSingleChatResult(qlonglong chatId, ::CoreApi::NewChatResult result);
    // The slots that receive results get a chat id and a result code, but nothing that names the
    // original request. Whatever else is needed to finish the job has to be read from the pending
    // fields, keyed by that chat id where they are kept per chat.
    void onCallbackCreateGroupChatResult(qlonglong chatId, ::CoreApi::NewChatResult result);
    void onCallbackCreateGroupChatV3Result(qlonglong chatId, ::CoreApi::NewChatResult result);
    void onCallbackChatBigAvatarLoaded(qlonglong chatId);
    // Deletion answers arrive here and in the slot for deletion for all, also when the deletion is
    // one half of a combined request. The pending hashes keyed by chat id hold what was asked for.
    void onCallbackChatDeletedResult(qlonglong chatId, ::CoreApi::DeleteChatResult result);
    void onCallbackChatDeletedForAllResult(qlonglong chatId, ::CoreApi::DeleteChatResult result);
    void onCallbackChatClosedResult(qlonglong chatId, ::CoreApi::CloseChatResult result);
    void onCallbackLeaveChatResult(qlonglong chatId, ::CoreApi::LeaveChatResult result);
    void onCallbackUpdateChatNameResult(qlonglong chatId, ::CoreApi::UpdateChatResult result);
    void onCallbackUpdateChatAvatarV2Result(qlonglong chatId, ::CoreApi::UpdateChatResult result);
    void onCallbackUpdateChatNameAndAvatarV2Result(qlonglong chatId, ::CoreApi::UpdateChatResult result);
    // The answer names the chat but not the contact that was added. Which member it concerns
    // follows from the head of pendingMembers, so that list must not be reordered while an answer
    // is awaited.
    void onCallbackAddMemberToChatResult(qlonglong chatId, ::CoreApi::UpdateChatResult result);
    void onCallbackRemoveMemberFromChatResult(qlonglong chatId, ::CoreApi::UpdateChatResult result);
    void onCallbackSetChatAdminResult(qlonglong chatId, ::CoreApi::SetAdminResult result);
    void onCallbackChatActivityStatusChanged(qlonglong chatId, qlonglong contactId, ::CoreApi::ChatActivity status);
    void onCallbackGroupChatCreated(qlonglong chatId, qlonglong creatorId, QDateTime date);
    void onCallbackGroupChatAdded(qlonglong chatId);
    void onCallbackChatClosed(qlonglong chatId, qlonglong initiatorId, QDateTime date);
    void onCallbackChatClosedAndDeleted(qlonglong chatId);
    void onCallbackKickedFromChat(qlonglong chatId, qlonglong initiatorId, QDateTime date);
    void onCallbackChatMembersUpdated(qlonglong chatId);
    void onCallbackChatNameUpdated(qlonglong chatId, qlonglong initiatorId, QDateTime date);
    void onCallbackChatAvatarUpdated(qlonglong chatId, qlonglong initiatorId, QDateTime date);
    // addFakeServiceMessage comes from the notifier because the slot cannot tell from the ids and
    // the date whether the chat still needs a locally made line about the change.
    void onCallbackMemberToChatAdded(qlonglong chatId, qlonglong contactId, qlonglong initiatorId, QDateTime date,
                                     bool addFakeServiceMessage);
    void onCallbackMemberFromChatRemoved(qlonglong chatId, qlonglong contactId, qlonglong initiatorId, QDateTime date,
                                         bool addFakeServiceMessage);
    void onCallbackMemberFromChatLeaved(qlonglong chatId, qlonglong contactId, QDateTime date);
    void onCallbackMemberJoined(qlonglong chatId, qlonglong contactId, QDateTime date);
    void onCallbackSetChatAdmin(qlonglong chatId, qlonglong contactId, qlonglong initiatorId,
                                ::CoreApi::ChatMemberRole role, QDateTime date);
    void onCallbackChatScreenshotTaken(qlonglong chatId, QByteArray takerHash, QByteArray mateHash, QDateTime date);
    void onCallbackChatScreenshotTakenResult(qlonglong chatId, ::CoreApi::ChatScreenshonTakenResult result);
    void onCallbackChatCreated(qlonglong chatId, QDateTime date);
    void onCallbackChatMessagesResult(qlonglong chatId, qlonglong position, int count, QList<qint64> messagesIds);
    void onCallbackMessageDeliveryStatusChanged(qlonglong chatId, qlonglong messageId);
    // A message added inside the batch that stores it is handled at the
    // batch's end (its unread counters join the commit); otherwise once the
    // event loop turns.
    void onMessageAddedNotice(qlonglong chatId, qlonglong messageId);
    // Takes haveMore in addition to the ids that onMessageAddedNotice receives. The notice has no
    // such argument, so the flag must be decided on the way from one to the other.
    void onCallbackMessageAdded(qlonglong chatId, qlonglong messageId, bool haveMore);
    // unreadCount is handed over with the ids because the messages are already deleted when the
    // slot runs, and their read state can no longer be counted from them.
    void onCallbackMessagesDeleted(qlonglong chatId, QList<qint64> messagesIds, int unreadCount);
    void onCallbackMessageContentStateChanged(qlonglong chatId, qlonglong messageId);
    void onCallbackMessageContentProgressChanged(qlonglong chatId, qlonglong messageId);
    void onCallbackResizeDownloadingResult(qlonglong messageId, qint8 resizeNumber,
                                           UserMessagesModelInterface::MessagesResult result);
    void onCallbackMessageEdited(qlonglong chatId, qlonglong messageId);
    void onCallbackUserActivityReceived(qlonglong contactId, ::CoreApi::ChatActivity activity);
    void onCallbackContactChanged(qlonglong contactId, ::CoreApi::ContactChangedField field);
    // The state arrives as a shared pointer, so it stays alive for the whole slot even when its
    // sender lets go of it. In a queued connection the argument type must also be known to the
    // meta-object system, or the call cannot be delivered.
    void onCoreStateChanged(std::shared_ptr<::CoreApi::CoreStateGeneratedInterface> state);
    void onChatUnreadChanged(qlonglong chatId);
    void onChatMuteChanged(qlonglong chatId);
    void onCallbackChatDeletedOnOtherDevice(qlonglong chatId);
    void onCallbackUserJoinedMessengerServiceMessageRecieved(qlonglong chatId);

private:
    // Ties the models' notifications to the private slots above. Connecting the same pair twice
    // makes Qt call the slot twice per notification, which would count a message twice in the
    // unread counters, so the wiring has to be done once per set of models.
    void connectModels();
    // One look-up serves both sizes: big selects the large picture, otherwise the small one is
    // meant. The public avatar getters differ just in that flag.
    ByteArrayResult getChatAvatar(qint64 chatId, bool big);
    ChatInfoInterface* chatInfo() const;
    // The messages model's look-up result as an answer code; results beyond
    // "not held" are unexpected and logged.
    APIResult messagesLookUpCode(int result) const;
    // The returned enum value has no agreed meaning when the identifier is not recognised, so
    // known has to be checked first. The chat id is needed because the same identifier may be read
    // differently depending on the chat.
    ServiceMessageType serviceMessageTypeInChat(const QByteArray& typeIdentifier, qint64 chatId, bool& known);

    // Message links, forwarding and message pages.
    bool messageLinkReferrer(qint64 chatId, QString& link);
    // False, with the warning "<operation> unexist chat, chatId=", for a chat that is not held.
    bool chatHeldOrWarn(qint64 chatId, const char* operation);
    // Common path for message pages. The request id leads so that the answer and a later cancel
    // can be tied to the caller, and logged lets one entry point leave log lines that another does
    // not.
    void requestChatMessagesPage(qint64 requestId, qint64 chatId, RelativeMessageType relative, qint64 fromMessageId,
                                 int offset, int count, const ChatMessagesResultDelegateV4& delegate, bool logged);

    // Chat maintenance, unread bookkeeping and the notification relay.
    friend class ChatsControllerRelayTestAccess;
    // One method covers both directions so that adding and removing a message touch the same
    // counters. With increase true the message is counted in, with false it is counted out; a call
    // in one direction without its counterpart leaves the chat's numbers off by one.
    void updateUnreadCountersForMessage(qint64 chatId, qint64 messageId, bool increase);
    // The stored call a missed-call message shows; none for any other message
    // and for one whose text names no call.
    utility::optional<CallRecordEntity> missedCallRecordOf(qint64 messageId);
    void resetChatUnreadCounters(qint64 chatId);
    void addChatCreatedServiceMessage(qint64 chatId, const QDateTime& date);
    // Brings totalUnreadMessagesCount back in line with the chats. It belongs after changes to the
    // counters of single chats, because the total is a stored number and does not follow them by
    // itself.
    void refreshTotalUnreadMessagesCount();
    bool isGroupOrChannel(qint64 chatId);
    // Works on the ids collected for this chat in messagesAddedWhileImporting. They are gathered
    // first and treated together, so the list has to survive until the import is over.
    void markMessagesAddedWhileImportingRead(qint64 chatId);
    // Stores the operation and its members in pendingMembersOperation and pendingMembers, from
    // where the members are worked off from the front. The chat id is not stored with them but
    // passed along at each step.
    void startMembersOperation(int operation, qint64 chatId, const QList<ContactIdWithDescription>& members);
    // Asks for the first entry of pendingMembers, so the list must not be empty here. With
    // contacts 5, 9 and 12 waiting, the request is about 5, and 9 comes to the front once 5 has
    // been taken off.
    void requestHeadOfPendingMembers(qint64 chatId);
    // The operation number is compared with the pending one, so that a result of one kind, say a
    // removal, is not taken for the answer to an addition that happens to be waiting.
    void onMembersOperationResult(int operation, qint64 chatId, UpdateChatResult result);

    // Members are destroyed in reverse order of declaration. With the models declared first, the
    // timers, delegates and queues further down go away while these shared pointers still hold
    // their objects; moving the models to the end would reverse that.
    std::shared_ptr<PlatformInterface> platform;
    std::shared_ptr<AccountModelInternalInterface> accountModel;
    std::shared_ptr<ContactsModelInterface> contactsModel;
    std::shared_ptr<CoreComponent> contactsModelDependency;
    std::shared_ptr<ChatsModelInterface> chatsModel;
    std::shared_ptr<UserMessagesModelInterface> userMessagesModel;
    std::shared_ptr<CryptoContainerInterface> cryptoContainer;
    std::shared_ptr<CallModelInterface> callModel;
    std::shared_ptr<StoragePackerInterface> storagePacker;
    std::shared_ptr<StorageRestorerInterface> storageRestorer;
    std::shared_ptr<StateDispatcherInterface> stateDispatcher;
    // Kept as a number so that the total can be given without walking through the chats. It starts
    // at zero and is right only after refreshTotalUnreadMessagesCount has run.
    int totalUnreadMessagesCount = 0;
    // While this is set, new messages are noted in messagesAddedWhileImporting. Both belong
    // together: clearing the flag without working off the lists would leave ids behind for the
    // next import.
    bool importingAccountData = false;
    // One operation and one member list for the whole controller, not one per chat. Starting a
    // second change before the first is finished would replace the members still waiting,
    // whichever chat they belong to.
    int pendingMembersOperation = 0;
    QList<ContactIdWithDescription> pendingMembers;
    // Three separate hashes, because a chat can be deleted alone, left alone, or both, and the
    // answers come through shared slots. The entry's presence and its bool are two different
    // facts: value() gives false for a missing chat, and operator[] would even insert one, so
    // contains() is the right test for a pending request.
    QHash<qint64, bool> pendingDeleteChats;
    QHash<qint64, bool> pendingLeaveChats;
    QHash<qint64, bool> pendingDeleteAndLeaveChats;
    QHash<qint64, QList<qint64>> messagesAddedWhileImporting;
    // Null until a proxy is set up, so it needs a check before use. Its arguments are the result,
    // the chat id and the message ids; the chat id is compared with sendingMessagesProxyChatId to
    // tell the awaited list from that of another chat.
    DelegateProxy<const IntResult&, qint64, const QList<qint64>&>* sendingMessagesProxy = nullptr;
    // The chat whose sending list the proxy's delegate waits for.
    qint64 sendingMessagesProxyChatId = 0;
    // Starts as null and has to be created before the first preview download. Keeping one manager
    // lets later downloads share its connections.
    QNetworkAccessManager* previewNetworkManager = nullptr;
    // Calling an empty std::function throws, so this has to be tested first. It forms one unit
    // with deferredJoinTimer and waitingJoinDelegate: whichever ends the wait, connection or
    // timeout, has to clear all three, or the join could be answered twice.
    std::function<void()> deferredJoinRequest;
    std::unique_ptr<SingleShotTimer> deferredJoinTimer;

    // --- group chats, join links, chats by URL and message removal ---------------
    struct PendingChatByUrl
    {
        // Kept beside the delegate because the request may be sent much later than it was made,
        // when its turn comes and the caller's arguments are gone.
        QString normalizedUrl;
        ChatByUrlResultDelegate delegate;
    };
    qlonglong createGroupChat(const QList<ContactIdWithDescription>& members, const QString& chatName,
                              const QByteArray& bigAvatar, const QByteArray& smallAvatar,
                              const ChatProperties& properties);
    // Serves the first delegate in the chat's list. If A and then B asked for the link of chat 7,
    // the first answer goes to A and the second to B. An answer for a chat without waiting
    // delegates must be caught beforehand, since taking the first element of an empty list is not
    // allowed.
    void onJoinUrlAnswered(qlonglong chatId, ChatJoinUrlResult result, const QString& url);
    // Sends the request at the front of pendingChatsByUrl. It is meant for the moment the queue
    // gets its first entry and for the moment an answer has removed one; calling it in between
    // would put a second request out.
    void sendChatByUrlRequest();
    // The answer belongs to the front entry, as it names no URL. With u1 and u2 queued, it is
    // given to the delegate of u1, and u2 is then sent. The entry has to leave the queue before
    // its delegate runs, because the delegate may ask for another URL.
    void onChatByUrlAnswered(qlonglong chatId, ChatByUrlResult result);
    // Called for a URL's oldest request, and again for the next one when that has been answered,
    // so that one answer does not reach all the delegates waiting for the same URL.
    void hookChatCommentsInfo(const QString& normalizedUrl);
    // Drops the unanswered link requests: their answers do not outlive the models' state.
    void dropPendingLinkRequests();
    // The call is found through the text of the message, as in missedCallRecordOf. This must
    // therefore happen while the message can still be read, before it is removed.
    void deleteMissedCallRecordOf(qint64 chatId, qint64 messageId);

    // Per chat, the join-link requests in the order they were made; one
    // model answer serves the oldest.
    QHash<qint64, QList<ChatJoinUrlResultDelegate>> pendingJoinUrls;
    // Kept so that the connection can be cut again. A default-constructed connection tests as
    // false, which shows that nothing is hooked yet and helps to avoid connecting twice.
    QMetaObject::Connection joinUrlHook;
    // The answer carries no request key, so one request is out at a time: the first.
    QList<PendingChatByUrl> pendingChatsByUrl;
    QMetaObject::Connection chatByUrlHook;
    struct PendingCommentsInfo
    {
        // The hook that answers the oldest request; hooks of dropped requests have other numbers.
        quint64 hook = 0;
        // Oldest first. New requests are appended, and the one being answered is taken from the
        // front, so callers are served in the order they asked.
        QList<ChatCommentsInfoByUrlResultDelegate> delegates;
    };
    // Per normalised URL, the comments requests; only the oldest is hooked.
    QHash<QString, PendingCommentsInfo> pendingCommentsInfo;
    // Source of the hook numbers, counted up for each new hook and kept outside the hash because
    // entries there come and go. If hook 1 is dropped and the same URL is asked again, the new
    // entry gets 2, and a late answer through hook 1 no longer matches. Numbering afresh per entry
    // would give 1 again and let the old answer through.
    quint64 lastCommentsInfoHook = 0;

    // Sending and replying, chat attributes, backups and chat commands.
public:
    // The local clock that dates backup and log file names.
    void setLocalClock(std::function<QDateTime()> clock);

private:
    // Tells the three file operations apart on their shared path, so the send and reply forms need
    // no copy of the sending code for each kind.
    enum class OutgoingFileKind { File, Image, Voice };
    MessageContentInfo outgoingFile(const QString& fileName, OutgoingFileKind kind);
    // Serves sending and replying alike; replyToMessageId is what separates them. The operation
    // name is passed in so that a warning shows the public method that was called and not this
    // helper.
    void sendFileMessage(const char* operation, qint64 chatId, const QString& fileName, const QString& messageText,
                         OutgoingFileKind kind, qint64 replyToMessageId);
    void sendStickerMessage(const char* operation, qint64 chatId, const QString& stickerData,
                            qint64 replyToMessageId);
    // False, with the operation's warning, for a chat the model does not hold.
    bool isChatKnownForSending(const char* operation, qint64 chatId);
    // Separate from the check that the chat is held: a chat can still be in the model after the
    // user has been removed from it, and sending has to consider both.
    bool isUserExcludedFromChat(qint64 chatId);
    // The chat of the message replied to; none, with the operation's line,
    // when the message is unknown.
    utility::optional<qint64> replyTargetChatId(const char* operation, qint64 messageId,
                                                QtMsgType unknownLevel = QtWarningMsg);
    // True when the text was a chat command and has been dealt with.
    bool handleChatCommand(qint64 chatId, const QString& text);
    void sendLogsToChat(qint64 chatId);
    // Returns the outcome instead of announcing it, although requestSendBackup itself returns
    // nothing. The caller is thus the one place that reports success or failure; the same split
    // applies to restoreBackup.
    SendBackupResult sendBackup();
    RestoreBackupResult restoreBackup(qint64 messageId);

    // Read afresh at each call, so file names follow the current local time. A replacement set
    // through setLocalClock must not be empty, since calling an empty function throws.
    std::function<QDateTime()> localClock = [] { return QDateTime::currentDateTime(); };

    // --- link previews, instant views and chat links; search and transfers -------
public:
    // Makes the timers of the preview downloads and of the join that waits
    // for the connection (tests run them by hand).
    void setTimerFactory(SingleShotTimer::Factory factory) { timerFactory = std::move(factory); }

private:
    using IVAnswer = std::function<void(int result, const IVUrlInfo& info)>;
    // Asks the messages model for an instant view through ask, which returns
    // the request id; answer gets that request's answer alone, also one the
    // model gives inside the call.
    void askIV(const std::function<qint64()>& ask, IVAnswer answer);
    // Looks for the id in pendingIVAnswers. If the model answers inside the call, askIV has not
    // received the id yet and nothing is stored under it, so ivAnswerInCall is used instead. For a
    // request that returns id 12 and is answered later, the answer is found under 12.
    void onIVResult(qlonglong id, int result, const IVUrlInfo& info);
    // Ends the wait for the connection. The parked request must be discarded along with the answer
    // to waitingJoinDelegate, or a connection made afterwards would still start a join whose
    // caller has already been told the outcome.
    void onDeferredJoinTimeout();
    // Common answer for both search requests, which share the delegate type. searched separates a
    // search that could not be made from one that found nothing, as ids is empty in both cases.
    void searchAnswer(qint64 chatId, qint64 fromMsgId, qint64 limit, const SearchChatMessagesDelegate& delegate,
                      bool searched, const QList<qint64>& ids);
    void dropPendingPreviewRequests();

    // Has a working default, so setTimerFactory is optional. A new factory affects timers made
    // after it is set; those already running keep their own.
    SingleShotTimer::Factory timerFactory = QtSingleShotTimer::factory();
    // An entry is best taken out before it is called: the answer may start another request, and an
    // insertion can move the contents of a QHash and invalidate references into it.
    QHash<qint64, IVAnswer> pendingIVAnswers;
    QMetaObject::Connection ivResultHook;
    // While the model is asked: the answer of the request being made.
    IVAnswer ivAnswerInCall;
    // The caller of the join that waits in deferredJoinRequest.
    GetChatByJoinUrlResultDelegate waitingJoinDelegate;
    // Three trackers although their types are equal: joins by link, look-ups by parent URL and
    // joins by chat id are answered separately, and a shared tracker could hand the result of one
    // kind to a caller of another.
    OrderedRequestAnswers<qlonglong, GetChatResult> joinAnswers;
    OrderedRequestAnswers<qlonglong, GetChatResult> parentUrlAnswers;
    OrderedRequestAnswers<qlonglong, GetChatResult> joinByChatIdAnswers;
};

}  // namespace CoreApi
