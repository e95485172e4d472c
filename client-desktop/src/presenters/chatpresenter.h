#pragma once

#include "int64.h"
#include "models/inputfeedback.h"
#include "repositories/chat.h"
#include "repositories/chatdraft.h"
#include "repositories/contact.h"

#include "services/ichatservice.h"

#include "core/controllers/chatresulttypes.h"
#include "core/controllers/uifacing/audiorecorderandplayergeneratedinterface.h"
#include "core/controllers/uifacing/int64listresult.h"
#include "core/controllers/uifacing/messageforwardresult.h"
#include "core/models/chatsmodeltypes.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class ChatContactListModel;
class ContactSearchModel;
class IChatService;
class IMessageRepository;

Q_DECLARE_LOGGING_CATEGORY(lcChatPresenter)

// The QML-facing object behind one chat on screen: bound by writing chatId,
// it shows the chat's state as properties, follows the repositories'
// notifications for that chat only and turns the user's actions into
// requests of the chat service and the repositories. GUI thread.
class ChatPresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Int64 chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
    Q_PROPERTY(int chatType READ chatType NOTIFY chatTypeChanged)
    Q_PROPERTY(bool chatEncrypted READ chatEncrypted NOTIFY chatEncryptedChanged)
    Q_PROPERTY(bool broadcast READ broadcast NOTIFY broadcastChanged)
    Q_PROPERTY(bool joined READ joined NOTIFY joinedChanged)
    Q_PROPERTY(bool commentChat READ commentChat NOTIFY commentChatChanged)
    Q_PROPERTY(Int64 singleChatContactId READ singleChatContactId NOTIFY singleChatContactIdChanged)
    Q_PROPERTY(bool canSearch READ canSearch NOTIFY canSearchChanged)
    Q_PROPERTY(bool deviceBotChat READ deviceBotChat NOTIFY deviceBotChatChanged)
    Q_PROPERTY(QString chatName READ chatName NOTIFY chatNameChanged)
    Q_PROPERTY(QUrl chatAvatarUrl READ chatAvatarUrl NOTIFY chatAvatarUrlChanged)
    Q_PROPERTY(QString joinUrl READ joinUrl NOTIFY joinUrlChanged)
    Q_PROPERTY(QString ivInternalUrl READ ivInternalUrl NOTIFY ivInfoChanged)
    Q_PROPERTY(QString ivOriginalUrl READ ivOriginalUrl NOTIFY ivInfoChanged)
    Q_PROPERTY(QVariantMap draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(InputFeedback inputFeedback READ inputFeedback NOTIFY inputFeedbackChanged)
    Q_PROPERTY(QVariantList members READ members WRITE setMembers NOTIFY membersChanged)
    Q_PROPERTY(int membersCount READ membersCount NOTIFY membersCountChanged)
    Q_PROPERTY(bool hasAdminRights READ hasAdminRights NOTIFY adminRightsChanged)
    Q_PROPERTY(bool chatClosed READ chatClosed NOTIFY chatClosedChanged)
    Q_PROPERTY(bool canCall READ canCall NOTIFY canCallChanged)
    Q_PROPERTY(bool canEditChatProperties READ canEditChatProperties NOTIFY canEditChatPropertiesChanged)
    Q_PROPERTY(bool canLeaveChat READ canLeaveChat NOTIFY canLeaveChatChanged)
    Q_PROPERTY(bool canSendAttachment READ canSendAttachment NOTIFY canSendAttachmentChanged)
    Q_PROPERTY(bool canSendMessage READ canSendMessage NOTIFY canSendMessageChanged)
    Q_PROPERTY(bool canOpenDetails READ canOpenDetails NOTIFY canOpenDetailsChanged)
    Q_PROPERTY(bool chatMuted READ chatMuted NOTIFY chatMutedChanged)
    Q_PROPERTY(bool showFilesAndMedia READ showFilesAndMedia NOTIFY showFilesAndMediaChanged)
    Q_PROPERTY(bool showMemberList READ showMemberList NOTIFY showMemberListChanged)
    Q_PROPERTY(QAbstractItemModel* chatMembers READ chatMembers CONSTANT)
    Q_PROPERTY(QAbstractItemModel* suggestedMentionsModel READ suggestedMentionsModel CONSTANT)
    Q_PROPERTY(QString chooseFilesFolder READ chooseFilesFolder WRITE setChooseFilesFolder NOTIFY
                   chooseFilesFolderChanged)
    Q_PROPERTY(QVariantList selectedMessages READ selectedMessages NOTIFY selectedMessagesChanged)
    Q_PROPERTY(bool selectedMessagesHaveAttachment READ selectedMessagesHaveAttachment NOTIFY
                   selectedMessagesHaveAttachmentChanged)
    Q_PROPERTY(bool canForwardSelectedMessages READ canForwardSelectedMessages NOTIFY
                   canForwardSelectedMessagesChanged)
    Q_PROPERTY(bool canSaveSelectedMessageAttachments READ canSaveSelectedMessageAttachments NOTIFY
                   canSaveSelectedMessageAttachmentsChanged)
    Q_PROPERTY(int unreadMessageCount READ unreadMessageCount NOTIFY unreadMessageCountChanged)
    Q_PROPERTY(int unreadMentionCount READ unreadMentionCount NOTIFY unreadMentionCountChanged)

public:
    // One selected message, as it was when it was selected.
    struct SelectedMessageInfo
    {
        qint64 messageId = 0;
        bool canForward = false;
        bool hasAttachment = false;
        bool attachmentAvailable = false;
    };

    enum VoiceRecordState {
        Idle = 0,
        Starting = 1,
        Recording = 2,
        Canceling = 3,
    };
    Q_ENUM(VoiceRecordState)

    // Seconds since 1970 UTC, for the names of recorded voice messages.
    using Clock = std::function<qint64()>;
    // An empty clock is the system's.
    static void setVoiceRecordClock(Clock clock);

    explicit ChatPresenter(QObject* parent = nullptr);
    ~ChatPresenter() override;

    Int64 chatId() const;
    void setChatId(Int64 id);
    int chatType() const;
    bool chatEncrypted() const;
    bool broadcast() const;
    bool joined() const;
    bool commentChat() const;
    Int64 singleChatContactId() const { return singleChatContactId_; }
    bool canSearch() const;
    bool deviceBotChat() const;
    QString chatName() const;
    QUrl chatAvatarUrl() const;
    QString joinUrl() const { return joinUrl_; }
    QString ivInternalUrl() const { return ivInternalUrl_; }
    QString ivOriginalUrl() const { return ivOriginalUrl_; }
    QVariantMap draft();
    InputFeedback inputFeedback() const { return inputFeedback_; }
    QVariantList members() const;
    int membersCount() const;
    bool hasAdminRights() const { return hasAdminRights_; }
    bool chatClosed() const { return chatClosed_; }
    bool canCall() const;
    bool canEditChatProperties() const;
    bool canLeaveChat() const;
    bool canSendAttachment() const;
    bool canSendMessage() const;
    bool canOpenDetails() const;
    bool chatMuted() const;
    bool showFilesAndMedia() const;
    bool showMemberList() const;
    QAbstractItemModel* chatMembers();
    // Null until the first suggestion result.
    QAbstractItemModel* suggestedMentionsModel() const;
    QString chooseFilesFolder() const;
    QVariantList selectedMessages() const;
    bool selectedMessagesHaveAttachment() const;
    bool canForwardSelectedMessages() const;
    bool canSaveSelectedMessageAttachments() const;
    int unreadMessageCount() const;
    int unreadMentionCount() const;

    Q_INVOKABLE bool selectedMessagesContains(Int64 id) const;
    // The container addresses of the attachments to save: of the selected
    // messages with one, else of this message. Empty, with chatActionError,
    // when one of them is not downloaded.
    Q_INVOKABLE QVariantList getAttachmentFiles(Int64 messageId);

    VoiceRecordState voiceRecordState() const { return voiceRecordState_; }

signals:
    void chatIdChanged();
    void chatTypeChanged();
    void broadcastChanged();
    void joinedChanged();
    void commentChatChanged();
    void deviceBotChatChanged();
    void chatEncryptedChanged();
    void chatNameChanged();
    void chatAvatarUrlChanged();
    void chatMutedChanged();
    void chatMembersChanged();
    void adminRightsChanged();
    void chatClosedChanged();
    void chooseFilesFolderChanged();
    void selectedMessagesChanged();
    void selectedMessagesHaveAttachmentChanged();
    void canForwardSelectedMessagesChanged();
    void canSaveSelectedMessageAttachmentsChanged();
    void canCallChanged();
    void canEditChatPropertiesChanged();
    void canLeaveChatChanged();
    void canSearchChanged();
    void canSendAttachmentChanged();
    void canSendMessageChanged();
    void singleChatContactIdChanged();
    void chatDeleted();
    void chatLeft();
    void chatClosedAndDeletedNotify(qlonglong chatId);
    void chatActionError(QString errorMessage);
    void joinUrlChanged();
    void ivInfoChanged();
    void chatUpdateError(QString errorMessage);
    void canOpenDetailsChanged();
    void showFilesAndMediaChanged();
    void showMemberListChanged();
    void draftChanged();
    void membersChanged();
    void membersCountChanged();
    void unreadMessageCountChanged();
    void unreadMentionCountChanged();
    void inputFeedbackChanged();
    void messageDisplayed(Int64 id);
    void messageForwardResultNotification(QString text);
    void mentionSuggestionsReady();
    void voiceRecordStarted();
    // No recording began: the text says why (no microphone).
    void voiceRecordUnavailable(QString text);
    // A voice message was not played: the text says why (no speaker).
    void voicePlayUnavailable(QString text);
    void voiceRecordCanceled();
    void voiceRecordFinished();

public slots:
    void deleteContact(Int64 contactId);
    void join();
    void clearHistory();
    // Refused here for the only admin of a chat with other members.
    void leaveChat();
    void closeChat();
    void deleteGroupChat();
    // Announced as deleted by the repository, for every list and presenter.
    void removeDeletedChat(qlonglong chatId);
    void deleteChat();
    void addMembers(QVariantList memberIds);
    void deleteMember(Int64 memberId);
    void setMemberToAdmin(Int64 memberId);
    void setMemberToUser(Int64 memberId);
    // A local image file, or empty to remove the picture; anything else
    // sends nothing and alerts.
    void updateGroupAvatar(QUrl url);
    // Names of 3 to 50 characters only.
    void updateGroupName(QString name);
    void updateGroupNameAndAvatar(QString name, QUrl url);
    void requestChatInfoUpdate();
    // The text typed after "@".
    void requestMentionSuggestions(QString filter);
    void setChatMuted(bool muted);
    void setChooseFilesFolder(QString folder);
    void setMessageReadStatus(Int64 id);
    void clearUnreadMessageCount();
    void setDraft(QVariantMap draft);
    // The member list follows the chat; a write changes nothing.
    void setMembers(QVariantList list);
    void forwardToPrivateMessages(QVariantList messageIds);
    void forwardMessage(Int64 destinationId, Int64 messageId, bool isDestinationChat = true);
    void forwardMessages(Int64 chatId, QVariantList messageIds);
    // The callback data of a reply markup stays here: the chat service has
    // no place for it.
    void sendTextMessage(QString text, QByteArray textEntitiesData = QByteArray(),
                         QByteArray callbackData = QByteArray(), Int64 replyMessageId = 0);
    // Container paths (for images the prepared image's key), passed on as
    // they are; an empty one sends nothing.
    void sendMessageWithFile(QString containerFilePath, Int64 replyMessageId = 0);
    void sendMessageWithImage(QString containerFilePath, Int64 replyMessageId = 0);
    void editTextMessage(QString text, QByteArray textEntitiesData, Int64 editMessageId);
    void deleteMessage(Int64 messageId);
    void deleteMessages(QVariantList messageIds);
    void openMessageForEdit(Int64 messageId);
    void setDraftReplyMessageId(Int64 messageId);
    void handleAttachmentClicked(Int64 messageId);
    // "Retry" under an own message that was not sent: a file's transfer
    // starts again; any other message is posted again, in its own row.
    void retrySending(Int64 messageId);
    void openCommentsChat(Int64 messageId);
    void openCommentsChatByUrl(QString url);
    void openTextPreview(Int64 messageId);
    void handleAttachmentSaveToClicked(Int64 messageId, QUrl saveFileUrl);
    // The recording goes to the chat bound when it starts.
    void startVoiceRecord();
    void cancelVoiceRecord();
    void finishVoiceRecord();
    void playVoiceMessage(Int64 messageId, QUrl url);
    void stopVoiceMessage();
    void pauseVoiceMessage(Int64 messageId, QUrl url);
    void resumeVoiceMessage(Int64 messageId, QUrl url);
    // A percentage, 0 to 100.
    void seekVoiceMessage(double position);
    void addSelectedMessage(Int64 id);
    void removeSelectedMessage(Int64 id);
    void clearSelectedMessages();

private slots:
    void onChatDataLoaded(qlonglong chatId);
    void initProperties();
    void onChatNameChanged(qlonglong chatId);
    void onChatAvatarUrlChanged(qlonglong chatId);
    void onChatMembersChanged(qlonglong chatId);
    void onJoinedChanged(qlonglong chatId, bool joined);
    void onJoinUrlChanged(qlonglong chatId, CoreApi::ChatJoinUrlResult result, QString url);
    void onChatIVInfoLoaded(qlonglong chatId, ResolvedUrlInfo info);
    void onChatUpdateError(qlonglong chatId);
    void onMentionSuggestions(CoreApi::Int64ListResult result);
    void onChatClosedAndDeletedNotify(QSharedPointer<Chat> chat);
    void onDeleteChatResult(QSharedPointer<Chat> chat, CoreApi::DeleteChatResult result);
    void onCloseGroupResult(QSharedPointer<Chat> chat, CoreApi::CloseChatResult result);
    void onLeaveGroupResult(QSharedPointer<Chat> chat, CoreApi::LeaveChatResult result);
    void onSetChatAdminResult(QSharedPointer<Chat> chat, CoreApi::SetAdminResult result);
    void onClearHistoryResult(QSharedPointer<Chat> chat, bool result);
    void onContactChanged(QSharedPointer<Contact> contact);
    void onChatDraftChanged(qlonglong chatId);
    void sendDraft(const ChatDraft& draft);
    void onChatMutedChanged(qlonglong chatId);
    void onUnreadMessageCountChanged(qlonglong chatId);
    void onInputFeedbackReceived(qlonglong chatId, InputFeedback feedback);
    void onExportNotOpened(qint64 messageId, qint64 chatId, const QString& fileName, bool refused);
    void onJoinCommentsChatResult(qlonglong chatId);
    void handleMessageEntryLoaded(qlonglong messageId);
    void onVoiceRecordStarted(QString filePath, CoreApi::AudioRecorderAndPlayerResult answer);
    void onVoiceRecordStopped(QString filePath, CoreApi::AudioRecorderAndPlayerResult answer);
    void onVoiceRecordCanceled(QString filePath, CoreApi::AudioRecorderAndPlayerResult answer);
    void onUrlResolved(qlonglong messageId, ResolvedUrlInfo info);
    // The automatic download of a message shown.
    void onMessageDisplayed(Int64 id);

private:
    // An Int64 as it is, anything else converted; 0 when it does not convert.
    static qint64 idFromVariant(const QVariant& value);
    static QList<qint64> idsFromVariants(const QVariantList& ids);
    // Whether a notification for this chat id concerns the bound chat.
    bool isBoundChat(qlonglong chatId) const;
    bool isBoundChat(const QSharedPointer<Chat>& chat) const;
    static QString cannotBeSentText();
    // The avatars of a local image file or of an empty URL; false (with an
    // alert) when the file is not local or not a readable image.
    bool avatarsFromUrl(const QUrl& url, QByteArray& small, QByteArray& big);
    bool groupNameIsValid(const QString& name);
    qint64 boundChatId() const;
    void updateRights();
    void setSingleChatContactId(qint64 id);
    void emitSelectionSignals();
    void forwardMessageToChat(qint64 chatId, qint64 messageId, const QString& successText);
    void emitForwardResult(CoreApi::MessageForwardResult result, const QString& successText);
    // The reply or edit part of the draft map.
    void addReplyToDraft(QVariantMap& map, qint64 replyId);
    void addEditToDraft(QVariantMap& map, qint64 editId);
    QList<ChatMember> chatMemberList() const;
    void endVoiceRecord(bool finished);
    void warnVoiceAnswer(const char* answer, int result) const;
    bool voicePlayable(const char* operation);

    QSharedPointer<Chat> chat_;
    QSharedPointer<Contact> singleChatContact_;
    ChatContactListModel* membersModel_ = nullptr;
    ContactSearchModel* mentionsModel_ = nullptr;
    // Keyed by date and time, then id: ordered by time, and two messages of
    // one time are both kept.
    QMap<QPair<QDateTime, qint64>, SelectedMessageInfo> selection_;
    QString joinUrl_;
    QString ivInternalUrl_;
    QString ivOriginalUrl_;
    bool hasAdminRights_ = false;
    bool chatClosed_ = false;
    qint64 singleChatContactId_ = 0;
    // The draft last seen, and the drafts sent whose echo has not come back,
    // oldest first; whether the last seen still waits to be sent.
    ChatDraft localDraft_;
    QList<ChatDraft> pendingDraftEchoes_;
    bool draftWaiting_ = false;
    qint64 pendingReplyMessageId_ = 0;
    InputFeedback inputFeedback_;
    VoiceRecordState voiceRecordState_ = Idle;
    QString voiceRecordPath_;
    qint64 voiceRecordChatId_ = 0;
    // The voice message this presenter played or resumed last, until its
    // playback ends or another message's starts: its conversation going
    // away stops it.
    qint64 voicePlayedId_ = 0;
};
