#pragma once

#include "services/coreservice.h"
#include "services/ichatservice.h"
#include "services/icontainerfileservice.h"

#include "core/controllers/chatresulttypes.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QString>

#include <memory>

class IMessageRepository;

Q_DECLARE_LOGGING_CATEGORY(lcChatService)

// The one implementation of the chat service. It keeps no state: each
// operation reaches the chats manager of the started core (read again on the
// core's thread, where it may be gone) or a cached message entry.
class ChatService : public IChatService
{
    Q_OBJECT

public:
    explicit ChatService(std::shared_ptr<CoreService> core, QObject* parent = nullptr);
    ~ChatService() override;

    // A message text without the white space (QChar::isSpace, per UTF-16
    // unit) around it, its entities moved and clipped to what is kept.
    struct TrimmedText
    {
        QString text;
        QByteArray entities;
    };
    static TrimmedText trimMessageText(const QString& text, const QByteArray& entities);

    // The client's container file service, whose exports keep the
    // attachment entries' states current (connected by start). Without one,
    // a registered IContainerFileService is used.
    void setContainerFileService(IContainerFileService* files) { containerFileService_ = files; }

public slots:
    void start() override;
    void stop() override;

    void requestChatAvatar(qint64 chatId, QSize size, ChatAvatarDelegate result) override;
    void requestChatsSortDates(QSet<qint64> chatIds, ChatsSortDatesDelegate result) override;
    void requestChatSortDate(qint64 chatId, ChatSortDateDelegate result) override;
    void requestOpenSingleChat(qint64 contactId, OpenChatResultDelegate result) override;
    void requestCreateGroupChat(const NewChatParameters& parameters, ChatIdDelegate result) override;
    void requestCreateChannel(const NewChatParameters& parameters, ChatIdDelegate result) override;
    void requestDeleteChat(qint64 chatId) override;
    void requestJoinChatByMessageId(qint64 chatId, qint64 messageId, ChatIdDelegate result) override;
    void requestJoinChatByUrl(const QString& url, const QString& referrerUrl, ChatIdDelegate result) override;
    void requestJoinChat(qint64 chatId) override;
    void clearChatUnreadMessageCount(qint64 chatId) override;
    void clearChatMessages(qint64 chatId) override;
    void removeChatMessages(qint64 chatId, QList<qint64> ids,
                            CoreApi::RemoveChatMessagesResultDelegate result) override;
    void updateChatDraft(qint64 chatId, const ChatDraft& draft) override;
    void setChatMuted(qint64 chatId, bool muted) override;
    void resolveTextPreviewUrl(qint64 chatId, qint64 messageId, ResolvedUrlDelegate result) override;
    void requestChatSuggestedContacts(qint64 chatId, const QString& text, SuggestedContactsDelegate result) override;
    void requestCaptchaData(qint64 messageId, CaptchaDataDelegate result) override;
    void markMessageRead(qint64 messageId) override;
    void requestShareContact(qint64 chatId, qint64 contactId) override;
    void requestForwardMessages(qint64 chatId, QList<qint64> messageIds, ForwardResultDelegate result) override;
    void sendTextMessage(qint64 chatId, const QString& text, const QByteArray& textEntities,
                         qint64 replyToMessageId) override;
    void sendMessageWithFile(qint64 chatId, const QString& fileName, const QString& text,
                             qint64 replyToMessageId) override;
    void sendMessageWithImage(qint64 chatId, const QString& preparedImageKey, const QString& text,
                              qint64 replyToMessageId) override;
    void sendVoiceMessage(qint64 chatId, const QString& fileName, const QString& text) override;
    void editTextMessage(const QString& text, const QByteArray& textEntities, qint64 messageId) override;
    void requestVoiceFileInfo(const QString& path, VoiceFileInfoDelegate result) override;
    void startContentDownload(qint64 messageId, qint8 resizeNumber) override;
    void stopContentDownload(qint64 messageId) override;
    void startContentUpload(qint64 messageId) override;
    void stopContentUpload(qint64 messageId) override;
    void retryContentUpload(qint64 messageId, ContentRetryDelegate result) override;
    void resendMessage(qint64 messageId) override;
    void requestAttachmentLimits(AttachmentLimitsDelegate result) override;
    void setAttachmentMessageContentProgress(qint64 messageId, double progress) override;
    void setAttachmentMessageContentState(qint64 messageId, MessageContentStates::ContentState state) override;
    void setVoiceMessageProgress(qint64 messageId, float position) override;
    void setVoiceMessageState(qint64 messageId, VoicePlaybackStates::State state) override;

signals:
    // A failure the user must see, for the UI service's alert.
    void alertRequested(const QString& text, int durationMsecs);

private:
    // The core's outcome of a creation and of a deletion (chat operations).
    void connectChatResultHandlers();
    void onCreateGroupChatResult(qlonglong chatId, CoreApi::NewChatResult result);
    void onDeleteAndCloseChatResult(qlonglong chatId, CoreApi::CloseChatResult result);
    // Posts fn(manager) to the chats manager's thread; there the manager is
    // read again from the started core and is null when it is gone.
    template <typename Fn>
    void postToChats(const std::shared_ptr<CoreApi::ChatsGeneratedInterface>& chats, Fn fn) const;

    std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats() const;
    // Queues fn(chats manager) to the manager's thread, where it runs only if
    // the started core still has the manager.
    template <typename Fn>
    bool queueToChats(const std::shared_ptr<CoreApi::ChatsGeneratedInterface>& chats, Fn fn) const;
    // Queues the core operation of a transfer when the message's content is
    // in the state it needs.
    void transferInState(qint64 messageId, int coreState, void (CoreApi::ChatsGeneratedInterface::*operation)(qlonglong));
    // The registered message repository, which holds the cached entries;
    // null (and the critical line of the operation) without one.
    std::shared_ptr<IMessageRepository> messageRepository(const char* operation) const;
    // The container file service's exports keep the attachment entries'
    // states and progress current.
    void connectExportRelays();
    // The voice player's answers set the played voice message's state.
    void connectPlaybackRelays();
    // Writes the critical line of a refused request when the condition holds.
    bool refused(bool condition, const char* operation, const char* text) const;

    const std::weak_ptr<CoreService> core_;
    QPointer<IContainerFileService> containerFileService_;
    // The voice message playing or paused; 0 when none is.
    qint64 playedVoiceMessageId_ = 0;
};
