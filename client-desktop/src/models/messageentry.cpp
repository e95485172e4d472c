/*
 * Builds message entries from a reading of the core and fills the fields they share. create()
 * picks the class by the ghost's type and then calls the virtual setGhostData(), in which absent
 * results become defaults and core numbers become the enums of this class. setText() keeps the
 * preview and the entities and, if a message repository is registered, has its formatter render
 * the rich text through renderMessageText(). The virtual getters give the answers of a message
 * that has no special content.
 */
#include "models/messageentry.h"

#include "models/imagemessageentry.h"
#include "models/messageentrytypes.h"
#include "models/voicemessageentry.h"
#include "models/servicemessageentry.h"
#include "repositories/imessagerepository.h"
#include "services/applinkservice.h"
#include "serviceregistry.h"

#include "messenger/text/richtextrenderer.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMessageEntry, "app.MessageEntry", QtWarningMsg)

namespace {

constexpr int kTextPreviewLength = 1000;

template <typename Result>
bool isPresentResult(const Result& result)
{
    return result.code == CoreApi::APIResult::Ok;
}

template <typename Result, typename Value>
auto valueOr(const Result& result, const Value& fallback)
{
    // Returns a copy, since a plain auto return type drops references; a temporary fallback such
    // as QByteArray() may therefore end with the call.
    return isPresentResult(result) ? result.value : fallback;
}

// Texts come from other people: only these schemes become links, whatever
// else the core's link rules allow.
bool isMessageLinkScheme(const QString& target)
{
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                     QStringLiteral("tel")};
    const int colon = target.indexOf(QLatin1Char(':'));
    // A target without a colon gives -1 and one that starts with a colon gives 0; neither has a
    // scheme. For "mailto:x" the colon is at 6, so left(6) is "mailto". The core's rule and this
    // list both have to agree.
    return colon > 0 && CoreApi::isActiveLinkScheme(target)
           && schemes.contains(target.left(colon), Qt::CaseInsensitive);
}

QString messageUrlLinkFormatter(const QString& piece, const CoreApi::TextEntity& entity)
{
    // For an InlineUrl the visible piece is the target itself. A TextUrl carries its target
    // separately, so that one has to be checked and not the text the reader sees. A refused target
    // leaves the piece without a link.
    switch (entity.type()) {
    case CoreApi::TextEntity::InlineUrl:
        return isMessageLinkScheme(piece) ? CoreApi::urlLinkFormatter(piece, entity) : piece;
    case CoreApi::TextEntity::TextUrl:
        return isMessageLinkScheme(entity.url()) ? CoreApi::urlLinkFormatter(piece, entity) : piece;
    default:
        return piece;
    }
}

QString mentionFormatter(const QString& piece, const CoreApi::TextEntity& entity)
{
    // Swaps the arguments: the formatter list needs the piece first.
    return formatMentionEntity(entity, piece);
}

}  // namespace

MessageEntry::GhostDataType MessageEntry::GhostDataType::absent(qint64 id)
{
    GhostDataType ghost;
    ghost.id = id;
    // One code serves all results, because isPresentResult() treats whatever is not Ok as absent.
    // The type stays Unsupported and the two optional parts stay empty. A result field added to
    // the struct needs its line here too, or it keeps its default code.
    const auto absentCode = CoreApi::APIResult::InvalidId;
    ghost.chatId.code = ghost.senderId.code = ghost.replyMessageId.code = ghost.sharedContactId.code = absentCode;
    ghost.text.code = absentCode;
    ghost.direction.code = ghost.deliveryStatus.code = absentCode;
    ghost.dateTime.code = absentCode;
    ghost.coreType.code = absentCode;
    ghost.serviceType.code = absentCode;
    ghost.replyMarkup.code = ghost.textEntities.code = absentCode;
    ghost.mentioned.code = ghost.edited.code = ghost.forwarded.code = absentCode;
    ghost.imageResizes.code = absentCode;
    ghost.preview.code = absentCode;
    return ghost;
}

MessageEntry::MessageEntry(qint64 id, Type type)
    : LoadableObject(id)
    , type_(type)
{
}

MessageEntry::~MessageEntry() = default;

// The caller owns the returned entry.
MessageEntry* MessageEntry::create(const GhostDataType& ghost)
{
    // The switch below has no default. It relies on this range check and on a case for each value
    // from 0 to 16; a new type without a case would leave entry null at the setGhostData() call.
    if (ghost.type < UnknownType || ghost.type > UnreadSign) {
        qCCritical(lcMessageEntry) << Q_FUNC_INFO << "Unknown entry type";
        return nullptr;
    }
    MessageEntry* entry = nullptr;
    switch (ghost.type) {
    case UnknownType:
    case Unsupported:
    case Sticker:
    case CustomType:
    case Date:
    case UnreadSign:
        // The entry is given the type Unsupported, so type() does not tell which of these values
        // the ghost had.
        entry = new MessageEntry(ghost.id, Unsupported);
        break;
    case Text:
        entry = new TextMessageEntry(ghost.id);
        break;
    case TextWithPreview:
        entry = new TextWithPreviewMessageEntry(ghost.id);
        break;
    case MiniBubble:
        entry = new MiniBubbleMessageEntry(ghost.id);
        break;
    case Deleted:
        entry = new DeletedMessageEntry(ghost.id);
        break;
    case Captcha:
        entry = new CaptchaMessageEntry(ghost.id);
        break;
    case Contact:
        entry = new ContactMessageEntry(ghost.id);
        break;
    case Call:
        entry = new CallMessageEntry(ghost.id);
        break;
    case Service:
        // An absent service type is passed on as 0.
        entry = new ServiceMessageEntry(ghost.id, isPresentResult(ghost.serviceType) ? ghost.serviceType.value : 0);
        break;
    case Attachment:
        entry = new AttachmentMessageEntry(ghost.id);
        break;
    case Image:
        entry = new ImageMessageEntry(ghost.id);
        break;
    case Voice:
        entry = new VoiceMessageEntry(ghost.id);
        break;
    }
    // Called on the finished object, so that the subclass's override runs; from the base
    // constructor the call would reach just the base version.
    entry->setGhostData(ghost);
    return entry;
}

MessageEntry::Type MessageEntry::typeFromCoreType(const CoreApi::MessageTypeResult& coreType,
                                                  const CoreApi::ServiceMessageTypeResult& serviceType)
{
    if (!isPresentResult(coreType))
        return Unsupported;
    // The core's numbers are not those of Type: 1 is Voice here, while Voice itself is 9. The
    // service type matters for 3 alone: with service type 1 it is a Call, with another or an
    // absent one a Service. Numbers without a case, such as 5 and 6, become Unsupported.
    switch (coreType.value) {
    case 0: return Text;
    case 1: return Voice;
    case 2: return Attachment;
    case 3: return isPresentResult(serviceType) && serviceType.value == 1 ? Call : Service;
    case 4: return Image;
    case 7: return Contact;
    case 8: return TextWithPreview;
    case 9: return MiniBubble;
    case 10: return Deleted;
    default: return Unsupported;
    }
}

MessageEntry::Direction MessageEntry::directionFromCore(const CoreApi::IntResult& direction)
{
    if (!isPresentResult(direction))
        return NoDirection;
    // A cast would be wrong: the core's 0 is Incoming, which is 1 in the enum, and both 1 and 2
    // mean Outgoing.
    switch (direction.value) {
    case 0: return Incoming;
    case 1:
    case 2: return Outgoing;
    default: return NoDirection;
    }
}

MessageEntry::DeliveryStatus MessageEntry::deliveryStatusFromCore(const CoreApi::IntResult& status)
{
    if (!isPresentResult(status))
        return UnknownStatus;
    // The enum lies one above the core's numbers, as 0 is taken by UnknownStatus: the core's 2
    // becomes StatusRead, which is 3.
    switch (status.value) {
    case 0: return StatusUploaded;
    case 1: return StatusDelivered;
    case 2: return StatusRead;
    case 3: return StatusUploading;
    case 4: return StatusError;
    default: return UnknownStatus;
    }
}

void MessageEntry::load()
{
    // Without a registered repository nothing is requested and the load state stays as it was.
    if (const auto repository = ServiceRegistry::instance().get<IMessageRepository>())
        repository->load(id());
}

void MessageEntry::setGhostData(const GhostDataType& ghost)
{
    // A reading replaces the shared fields as a whole: an absent value overwrites an earlier one
    // with its default, so a partial ghost would wipe chat, sender and flags. The id and the type
    // stay fixed.
    chatId_ = valueOr(ghost.chatId, qint64(0));
    senderId_ = valueOr(ghost.senderId, qint64(0));
    direction_ = directionFromCore(ghost.direction);
    setDateTime(ghost.dateTime);
    setDeliveryStatus(ghost.deliveryStatus);
    replyMarkup_ = ReplyMarkup::fromJson(valueOr(ghost.replyMarkup, QByteArray()));
    setText(ghost.text, ghost.textEntities);
    replyMessageId_ = valueOr(ghost.replyMessageId, qint64(0));
    sharedContactId_ = valueOr(ghost.sharedContactId, qint64(0));
    edited_ = valueOr(ghost.edited, false);
    forwarded_ = valueOr(ghost.forwarded, false);
    mentioned_ = valueOr(ghost.mentioned, false);
}

QString MessageEntry::displayDescription(int) const
{
    return QCoreApplication::translate("MessageEntry", "Unsupported message type");
}

QString MessageEntry::text() const
{
    return {};
}

QString MessageEntry::quotedText() const
{
    return text().toHtmlEscaped();
}

QVariantMap MessageEntry::content() const
{
    // displayDescription() is virtual, so a subclass that overrides just that one gets fitting
    // content as well.
    const QString description = displayDescription(0);
    return {
        {QStringLiteral("text"), description},
        {QStringLiteral("textPreview"), description},
        {QStringLiteral("textOriginal"), textOriginal_},
    };
}

QString MessageEntry::commentsReferenceUrl() const
{
    return {};
}

QByteArray MessageEntry::thumbnailData() const
{
    return {};
}

bool MessageEntry::hasAttachment() const
{
    return false;
}

bool MessageEntry::isEditable() const
{
    return false;
}

bool MessageEntry::isForwardable() const
{
    // A new type is not forwardable until it is listed here.
    static const QList<Type> forwardable{Text, TextWithPreview, Attachment, MiniBubble, Image, Voice, Contact};
    return forwardable.contains(type_);
}

void MessageEntry::setText(const CoreApi::StringResult& text, const CoreApi::ByteArrayResult& entities)
{
    const QString plain = valueOr(text, QString());
    text_ = plain;
    // Stays false when no repository is there to render. text_ then holds the text as received,
    // unescaped, and must not be shown as rich text; isTextRendered() tells subclasses which of
    // the two it is.
    textRendered_ = false;
    // Cut first, then line feeds become blanks one for one, so the length stays within the limit:
    // 1500 characters give a preview of 1000.
    textPreview_ = plain.left(kTextPreviewLength).replace(QLatin1Char('\n'), QLatin1Char(' '));
    textEntitiesData_ = valueOr(entities, QByteArray());
    textEntities_ = CoreApi::TextEntity::listFromJson(textEntitiesData_);
    if (const auto repository = ServiceRegistry::instance().get<IMessageRepository>()) {
        textOriginal_ = plain;
        // Renders from the full plain text, not from the shortened preview.
        text_ = repository->textEntityFormatter().format(plain, textEntities_);
        textRendered_ = true;
    }
}

void MessageEntry::setDateTime(const CoreApi::DateTimeResult& dateTime)
{
    // An absent time becomes a null QDateTime, not the current time.
    dateTime_ = valueOr(dateTime, QDateTime());
}

void MessageEntry::setDeliveryStatus(const CoreApi::IntResult& status)
{
    deliveryStatus_ = deliveryStatusFromCore(status);
}

QString renderMessageText(const QString& text, const QList<CoreApi::TextEntity>& entities)
{
    static const QList<CoreApi::TextEntityFormatter> formatters{
        CoreApi::htmlEscapeFormatter,
        messageUrlLinkFormatter,
        CoreApi::phoneEmailLinkFormatter,
        CoreApi::boldItalicFormatter,
        mentionFormatter,
    };
    // Sorting works in place and the caller's list is const, so a copy is sorted.
    QList<CoreApi::TextEntity> sorted = entities;
    CoreApi::sortTextEntities(sorted);
    return CoreApi::renderTextWithEntities(text, sorted, formatters);
}

QString formatMentionEntity(const CoreApi::TextEntity& entity, const QString& piece)
{
    // The formatter list is not split by entity type, so this has to hand back other entities'
    // pieces unchanged.
    if (entity.type() != CoreApi::TextEntity::Mention)
        return piece;
    return AppLinkService::makeContactLink(entity.mentionContactId(), piece);
}
