#pragma once

#include "models/loadable.h"
#include "models/replymarkup.h"
#include "services/messageentrystates.h"
#include "entries/textinputkey.h"
#include "htmllink.h"

#include "core/controllers/uifacing/boolresult.h"
#include "core/controllers/uifacing/bytearrayresult.h"
#include "core/controllers/uifacing/chatscontrollerresults.h"
#include "core/controllers/uifacing/chatsmessageresults.h"
#include "core/controllers/uifacing/int64result.h"
#include "core/controllers/uifacing/stringresult.h"
#include "core/utils/optional.h"
#include "messenger/text/textentity.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QVariantMap>

// "app.MessageEntry": the entries' log lines.
Q_DECLARE_LOGGING_CATEGORY(lcMessageEntry)

// What the message repository knows of the file of an attachment, image or
// voice message; each value with the core's status.
struct AttachmentData
{
    qint64 messageId = 0;
    CoreApi::StringResult filePath;
    CoreApi::Int64Result fileSize;
    CoreApi::IntResult contentState;
    CoreApi::Int64Result progress;
    CoreApi::ByteArrayResult thumbnail;
};

// The core's record of one resized copy of an image, and of a link preview.
using ImageResize = CoreApi::MessageImageResize;
using MessagePreviewData = CoreApi::MessagePreviewInfo;

// The desktop's picture of one chat message, shared through QSharedPointer and
// cached per id by the message repository. GUI thread only; entries emit
// nothing: whoever changes one announces it through the repository.
class MessageEntry : public MessageContentStates, public LoadableObject
{
    Q_GADGET
public:
    // The values are a contract with QML, which picks the delegate by them.
    enum Type {
        UnknownType = 0,
        Text = 1,
        TextWithPreview = 2,
        Attachment = 3,
        Service = 4,
        Captcha = 5,
        MiniBubble = 6,
        Image = 7,
        Call = 8,
        Voice = 9,
        Contact = 10,
        Deleted = 11,
        Unsupported = 12,
        Sticker = 13,
        CustomType = 14,
        // Rows of the chat message model, never entries.
        Date = 15,
        UnreadSign = 16,
    };
    Q_ENUM(Type)

    enum Direction {
        NoDirection = 0,
        Incoming = 1,
        Outgoing = 2,
    };
    Q_ENUM(Direction)

    enum DeliveryStatus {
        UnknownStatus = 0,
        StatusUploaded = 1,
        StatusDelivered = 2,
        StatusRead = 3,
        StatusUploading = 4,
        StatusError = 5,
    };
    Q_ENUM(DeliveryStatus)

    // displayDescription: the full or rich form; line feeds as blanks.
    enum DescriptionFlag {
        RichDescription = 1,
        SingleLineDescription = 2,
    };

    struct CallPart
    {
        qint64 durationMs = 0;
        bool incoming = false;
        qint32 callResult = 0;
    };

    // A reading of a message from the core, from which an entry is built. An
    // error code in a result means the value is absent.
    struct GhostDataType
    {
        qint64 id = 0;
        CoreApi::Int64Result chatId;
        CoreApi::Int64Result senderId;
        CoreApi::StringResult text;
        CoreApi::IntResult direction;
        CoreApi::DateTimeResult dateTime;
        CoreApi::IntResult deliveryStatus;
        CoreApi::MessageTypeResult coreType;
        CoreApi::ServiceMessageTypeResult serviceType;
        CoreApi::ByteArrayResult replyMarkup;
        CoreApi::ByteArrayResult textEntities;
        CoreApi::Int64Result replyMessageId;
        Type type = Unsupported;
        CoreApi::Int64Result sharedContactId;
        CoreApi::BoolResult mentioned;
        CoreApi::BoolResult edited;
        CoreApi::BoolResult forwarded;
        CoreApi::ImageMessageResizesResult imageResizes;
        CoreApi::MessagePreviewInfoResult preview;
        utility::optional<CallPart> callPart;
        utility::optional<AttachmentData> attachmentPart;

        // Every value absent but the id.
        static GhostDataType absent(qint64 id);
    };

    MessageEntry(qint64 id, Type type);
    ~MessageEntry() override;

    // Null (and a critical line) for a type that is no entry type.
    static MessageEntry* create(const GhostDataType& ghost);
    static Type typeFromCoreType(const CoreApi::MessageTypeResult& coreType,
                                 const CoreApi::ServiceMessageTypeResult& serviceType);

    // Asks the registered message repository to complete the entry.
    void load() override;

    virtual void setGhostData(const GhostDataType& ghost);
    virtual QString displayDescription(int flags) const;
    // The text shown in a reply to this message.
    virtual QString text() const;
    // text() as the styled text a reply's quote shows: a file name or a
    // notice escaped, so that nobody's markup renders there.
    virtual QString quotedText() const;
    // The QML delegate's contract.
    virtual QVariantMap content() const;
    virtual QString commentsReferenceUrl() const;
    virtual QByteArray thumbnailData() const;
    virtual bool hasAttachment() const;
    virtual bool isEditable() const;
    virtual bool isForwardable() const;

    void setText(const CoreApi::StringResult& text, const CoreApi::ByteArrayResult& entities);
    void markEdited() { edited_ = true; }
    void setDateTime(const CoreApi::DateTimeResult& dateTime);
    void setDeliveryStatus(const CoreApi::IntResult& status);

    qint64 chatId() const { return chatId_; }
    qint64 senderId() const { return senderId_; }
    Direction direction() const { return direction_; }
    Type type() const { return type_; }
    DeliveryStatus deliveryStatus() const { return deliveryStatus_; }
    const QDateTime& dateTime() const { return dateTime_; }
    // The text rendered as rich text; text() is what a reply shows.
    const QString& renderedText() const { return text_; }
    const QString& textPreview() const { return textPreview_; }
    QString textOriginal() const { return textOriginal_; }
    const ReplyMarkup& replyMarkup() const { return replyMarkup_; }
    const QByteArray& textEntitiesData() const { return textEntitiesData_; }
    const QList<CoreApi::TextEntity>& textEntities() const { return textEntities_; }
    qint64 replyMessageId() const { return replyMessageId_; }
    qint64 sharedContactId() const { return sharedContactId_; }
    bool mentioned() const { return mentioned_; }
    bool edited() const { return edited_; }
    bool forwarded() const { return forwarded_; }

    static DeliveryStatus deliveryStatusFromCore(const CoreApi::IntResult& status);
    static Direction directionFromCore(const CoreApi::IntResult& direction);

protected:
    // Whether renderedText() is rich text (escaped), or the plain text as
    // received because no repository was there to render it.
    bool isTextRendered() const { return textRendered_; }

private:
    qint64 chatId_ = 0;
    qint64 senderId_ = 0;
    Direction direction_ = NoDirection;
    const Type type_;
    DeliveryStatus deliveryStatus_ = UnknownStatus;
    QDateTime dateTime_;
    QString text_;
    QString textPreview_;
    QString textOriginal_;
    ReplyMarkup replyMarkup_;
    QByteArray textEntitiesData_;
    QList<CoreApi::TextEntity> textEntities_;
    qint64 replyMessageId_ = 0;
    qint64 sharedContactId_ = 0;
    bool mentioned_ = false;
    bool edited_ = false;
    bool forwarded_ = false;
    bool textRendered_ = false;
};

// The rich text of a message: escaped, with links, bold, italic and mentions.
QString renderMessageText(const QString& text, const QList<CoreApi::TextEntity>& entities);
// A Mention becomes an anchor to the contact; any other entity keeps the piece.
QString formatMentionEntity(const CoreApi::TextEntity& entity, const QString& piece);

// The message repository's formatter: renders a text with its entities.
class MessageTextFormatter
{
public:
    QString format(const QString& text, const QList<CoreApi::TextEntity>& entities) const
    {
        return renderMessageText(text, entities);
    }
};
