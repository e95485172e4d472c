#pragma once

#include "repositories/corerepository.h"
#include "repositories/entitycache.h"
#include "repositories/imessagerepository.h"

#include <QCache>
#include <QPointer>
#include <QVector>

#include <functional>
#include <memory>

class Contact;
class IChatService;
class MiniBubbleMessageEntry;
struct ImageData;
namespace CoreApi {
class CallsGeneratedInterface;
class ChatsGeneratedInterface;
struct MessageNewDeviceInfo;
struct MessagesIdsResultV2;
}  // namespace CoreApi

// The desktop's cache of chat messages: one entry per message id, made only
// from a complete reading of the message on the core thread. GUI thread.
class MessageRepository : public IMessageRepository
{
    Q_OBJECT

public:
    // The chat service answers the captcha images of captcha entries.
    MessageRepository(std::shared_ptr<CoreService> core, IChatService* chatService, QObject* parent = nullptr);
    ~MessageRepository() override;

    const MessageTextFormatter& textEntityFormatter() const override { return formatter_; }
    QSharedPointer<MessageEntry> cachedMessage(qint64 messageId) override;
    void clearCache() override;
    void load(qint64 messageId) override;
    qint64 requestFetchChatMessages(qint64 chatId, const FetchOptions& options,
                                    FetchMessagesDelegate delegate) override;
    void requestMessage(qint64 messageId, MessageDelegate delegate) override;
    void requestChatMessagesPlace(qint64 chatId, qint64 messageId, MessagesPlaceDelegate delegate) override;
    void requestMessagesSearch(qint64 chatId, const QString& text, qint64 fromMsgId, qint64 limit,
                               SearchMessagesDelegate delegate) override;
    void requestAttachmentsByType(qint64 chatId, const CoreApi::SearchFilter& filter,
                                  SearchMessagesDelegate delegate) override;
    void requestMessageThumbnailData(qint64 messageId, MessageThumbnailDelegate delegate) override;
    void requestAttachmentData(qint64 messageId, AttachmentDataDelegate delegate) override;
    void requestNewDeviceInfo(qint64 messageId) override;
    void requestCommentsInfo(const QString& url, CommentsInfoDelegate delegate) override;
    void requestMiniBubbleUpdate(qint64 messageId) override;
    void addMessageWaitingForContact(qint64 contactId, qint64 messageId) override;

    // Caches a new entry (taking it over) in place of any entry of its id,
    // which lives on with its holders.
    QSharedPointer<MessageEntry> cacheEntry(MessageEntry* entry);

    // A reading of one message on the chats controller's thread; only the id
    // without the controller. The calls controller gives the call part.
    static MessageEntry::GhostDataType fetchMessageGhostData_nonGUI(
        CoreApi::ChatsGeneratedInterface* chats, const std::shared_ptr<CoreApi::CallsGeneratedInterface>& calls,
        qint64 messageId);

    // Asks the core for the chat behind the entry's link, once per link text
    // in flight.
    void requestMiniBubbleUpdate(const QSharedPointer<MiniBubbleMessageEntry>& entry);
    // The answer to a load of an attachment, image or voice entry: applies
    // the data to a Loading entry and announces it and the replies quoting
    // it. Public for the benchmark of the reply look-up.
    void onAttachmentDataLoaded(const AttachmentData& data);
    // Reads the resize list of a cached image entry again.
    void requestImageResizes(qint64 messageId);

    // A link's look-up that has not been answered for this long no longer
    // blocks a new one.
    static constexpr qint64 kMiniBubblePendingMs = 30000;
    // The messages waiting for one contact that never loads: the oldest go
    // first beyond this.
    static constexpr int kMaxWaitersPerContact = 1000;
    // Milliseconds of a steady clock; tests put in their own.
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

private:
    struct PageReading;
    // What the core told of the chat behind a link.
    struct MiniBubbleInfo
    {
        QString internalUrl;
        QString chatDisplayName;
        QByteArray avatar;
    };
    class CoreLink;

    std::shared_ptr<CoreApi::ChatsGeneratedInterface> chatsManager() const;
    bool reportMissingChats(const std::shared_ptr<CoreApi::ChatsGeneratedInterface>& chats,
                            const char* operation) const;
    QSharedPointer<MessageEntry> makeEntry(const MessageEntry::GhostDataType& ghost);
    static void applyMiniBubbleInfo(MiniBubbleMessageEntry& entry, const MiniBubbleInfo& info);
    void onMiniBubbleInfoReceived(const QString& key, const MiniBubbleInfo& info);
    void onPageRead(const PageReading& page);
    void onNewDeviceInfoLoaded(qint64 messageId, const CoreApi::MessageNewDeviceInfo& info);
    void onCaptchaImageLoaded(const ImageData& data);
    void onContactLoaded(const QSharedPointer<Contact>& contact);

    // The core's notifications. The _nonGUI ones run on the chats
    // controller's thread, read there and post what they read here.
    void onMessageAdded_nonGUI(qint64 chatId, qint64 messageId);
    void onMessageChanged_nonGUI(qint64 chatId, qint64 messageId);
    void onMessagesRemoved(qint64 chatId, const QList<qint64>& messagesIds);
    // The call history has a new record: the cached call entries without
    // one are read again.
    void onCallRecordAdded();
    void onMessageDeliveryStatusChanged_nonGUI(qint64 chatId, qint64 messageId);
    void onMessageContentStateChanged_nonGUI(qint64 chatId, qint64 messageId);
    void onMessageContentProgressChanged_nonGUI(qint64 chatId, qint64 messageId);
    void onLastChatMessageChanged_nonGUI(qint64 chatId, qint64 messageId);
    void onMessageEdited_nonGUI(qint64 chatId, qint64 messageId);
    void onMessageResizeStateChanged(qint64 chatId, qint64 messageId, qint8 resizeNumber);
    void onMessageResizeProgressChanged(qint64 chatId, qint64 messageId, qint8 resizeNumber);
    // A reading of the message on the core thread (only the id without a
    // controller).
    MessageEntry::GhostDataType read_nonGUI(qint64 messageId) const;

    // Every entry goes into the cache through here, so that the reply index
    // follows it.
    QSharedPointer<MessageEntry> store(const QSharedPointer<MessageEntry>& entry);
    // The cached entries that reply to the message.
    QList<QSharedPointer<MessageEntry>> cachedRepliesTo(qint64 messageId);

    MessageTextFormatter formatter_;
    EntityCache<MessageEntry> messageCache_;
    QHash<qint64, QVector<qint64>> contactWaiters_;
    QCache<QString, MiniBubbleInfo> miniBubbleCache_;
    QHash<QString, QVector<qint64>> pendingMiniBubbles_;
    // When each pending link's look-up went out.
    QHash<QString, qint64> pendingSince_;
    // Replied-to message id -> ids of the entries replying to it, as they
    // were cached; an id whose entry left the cache or changed is skipped
    // and pruned when it is next looked at.
    QHash<qint64, QVector<qint64>> replyIndex_;
    int replyIndexCount_ = 0;
    qint64 lastRequestId_ = 0;
    std::function<qint64()> clock_;
    const std::weak_ptr<CoreService> core_;
    QPointer<IChatService> chatService_;
    CoreLink* coreLink_ = nullptr;
};
