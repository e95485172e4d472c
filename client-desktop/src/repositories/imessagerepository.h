#pragma once

#include "models/messageentry.h"

#include "core/components/delegate.h"
#include "core/controllers/uifacing/messagesearchresults.h"
#include "core/controllers/uifacing/relativemessagetype.h"
#include "core/models/usermessagesmodeltypes.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

// A page request of the chat message model.
struct FetchOptions
{
    qint64 referenceMessageId = 0;
    CoreApi::RelativeMessageType relativeMessage = CoreApi::RelativeMessageType::MessageId;
    // Must be greater than 0.
    int count = 0;
    // Position of the first wanted message relative to the reference;
    // negative: before it.
    int offset = 0;
    // The model's own marks, for its tracing only.
    int flags = 0;
};

// The answer to a page request: the ids in the core's order.
struct FetchResult
{
    QList<qint64> ids;
    bool canFetchPrevious = false;
    bool canFetchNext = false;
    // Read from what is stored while the service could not be asked: the
    // service may hold messages the window lacks.
    bool fromCache = false;
};

struct CommentsInfo
{
    int commentsCount = 0;
    QList<qint64> commentatorsIds;
};

using FetchMessagesDelegate = Delegate<void(qint64, const FetchOptions&, const FetchResult&, qint64)>;
using SearchMessagesDelegate = Delegate<void(qint64, qint64, qint64, const QList<qint64>&)>;
using MessageDelegate = Delegate<void(qint64, const QSharedPointer<MessageEntry>&)>;
// The message asked about and its place.
using MessagesPlaceDelegate = Delegate<void(qint64, const CoreApi::ChatMessagesPlace&)>;
using MessageThumbnailDelegate = Delegate<void(qint64, QByteArray)>;
using AttachmentDataDelegate = Delegate<void(const AttachmentData&)>;
using CommentsInfoDelegate = Delegate<void(const QString&, const CommentsInfo&)>;

// Chat messages as cached entries, one per id, kept current from the core.
// Everything runs on the GUI thread; answers come back there.
class IMessageRepository : public QObject
{
    Q_OBJECT

public:
    explicit IMessageRepository(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~IMessageRepository() override = default;

    // Renders the texts of the entries.
    virtual const MessageTextFormatter& textEntityFormatter() const = 0;

signals:
    void messageChanged(qlonglong messageId);
    void messageAdded(qlonglong chatId, qlonglong messageId);
    void messagesRemoved(qlonglong chatId, QList<qint64> messagesIds);
    void lastChatMessageChanged(qlonglong chatId, QSharedPointer<MessageEntry> message);
    // The core asks the service for pages again after answering some from
    // what is stored.
    void onlineMessagesModeRestored();
    // Declared for the chat message model; page results go to the request's
    // delegate, so this is never emitted.
    void fetchChatMessagesResult(qlonglong chatId, FetchOptions options, QList<qint64> ids);

public slots:
    // The cached entry, made the most recently used; never creates or loads.
    virtual QSharedPointer<MessageEntry> cachedMessage(qint64 messageId) = 0;
    virtual void clearCache() = 0;
    // Completes a cached entry that is not loaded.
    virtual void load(qint64 messageId) = 0;
    // The request id, 0 when refused (then the delegate is never called).
    virtual qint64 requestFetchChatMessages(qint64 chatId, const FetchOptions& options,
                                            FetchMessagesDelegate delegate) = 0;
    virtual void requestMessage(qint64 messageId, MessageDelegate delegate) = 0;
    // Where the message stands among the chat's messages; not found for a
    // message not of the chat.
    virtual void requestChatMessagesPlace(qint64 chatId, qint64 messageId, MessagesPlaceDelegate delegate) = 0;
    virtual void requestMessagesSearch(qint64 chatId, const QString& text, qint64 fromMsgId, qint64 limit,
                                       SearchMessagesDelegate delegate) = 0;
    virtual void requestAttachmentsByType(qint64 chatId, const CoreApi::SearchFilter& filter,
                                          SearchMessagesDelegate delegate) = 0;
    virtual void requestMessageThumbnailData(qint64 messageId, MessageThumbnailDelegate delegate) = 0;
    virtual void requestAttachmentData(qint64 messageId, AttachmentDataDelegate delegate) = 0;
    virtual void requestNewDeviceInfo(qint64 messageId) = 0;
    virtual void requestCommentsInfo(const QString& url, CommentsInfoDelegate delegate) = 0;
    virtual void requestMiniBubbleUpdate(qint64 messageId) = 0;
    // messageChanged for the message once the contact has loaded.
    virtual void addMessageWaitingForContact(qint64 contactId, qint64 messageId) = 0;
};

Q_DECLARE_METATYPE(FetchOptions)
Q_DECLARE_METATYPE(FetchResult)
Q_DECLARE_METATYPE(CommentsInfo)
Q_DECLARE_METATYPE(QSharedPointer<MessageEntry>)
