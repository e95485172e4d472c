/*
 * Turns message data into what a chat shows for texts, link previews, chat links, deleted
 * messages, captchas, contacts and calls. Setters store what the core or a repository delivers,
 * and the getters build a short description, a text and a content() map of named values from those
 * fields on each call. The classes based on TextMessageEntry extend its map, except the deleted
 * one, which builds its own. Captcha and call entries ask for their data from const getters
 * through load(), so a first read may still return the defaults.
 */
#include "models/messageentrytypes.h"

#include "int64.h"
#include "imageproviderurl.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QUrlQuery>

namespace {

// Shared by several content() maps, so a text is found under the same key whichever entry type
// made the map.
const QString kEntryTextKey = QStringLiteral("text");
const QString kEntryTextPreviewKey = QStringLiteral("textPreview");
const QString kEntryTextOriginalKey = QStringLiteral("textOriginal");

// Stands in for a captcha's text while it has no image to show.
QString unsupportedText()
{
    return QCoreApplication::translate("MessageEntry", "Unsupported message type");
}

}  // namespace

TextMessageEntry::TextMessageEntry(qint64 id, Type type)
    : MessageEntry(id, type)
{
}

TextMessageEntry::~TextMessageEntry() = default;

// RichDescription picks the rendered text, otherwise the preview is taken. The newline replacement
// then works on either one: "a\nb" becomes "a b", with the length unchanged.
QString TextMessageEntry::displayDescription(int flags) const
{
    QString description = (flags & RichDescription) ? renderedText() : textPreview();
    if (flags & SingleLineDescription)
        description.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return description;
}

QString TextMessageEntry::text() const
{
    return renderedText();
}

QString TextMessageEntry::quotedText() const
{
    // Rendered by its entities, escaped already; unrendered it is as typed.
    return isTextRendered() ? renderedText() : MessageEntry::quotedText();
}

// The link preview and chat link entries call this first and insert their own keys into the
// result. QVariantMap::insert replaces an existing key, so a new key there must not reuse one of
// these four names unless that is wanted.
QVariantMap TextMessageEntry::content() const
{
    return {
        {kEntryTextKey, renderedText()},
        {QStringLiteral("textEntitiesData"), textEntitiesData()},
        {kEntryTextPreviewKey, textPreview()},
        {kEntryTextOriginalKey, textOriginal()},
    };
}

// Holds for one's own messages that were written here and not forwarded. Chat links and deleted
// messages override it, as they are not editable even when outgoing.
bool TextMessageEntry::isEditable() const
{
    return direction() == Outgoing && !forwarded();
}

TextWithPreviewMessageEntry::TextWithPreviewMessageEntry(qint64 id)
    : TextMessageEntry(id, TextWithPreview)
{
}

TextWithPreviewMessageEntry::~TextWithPreviewMessageEntry() = default;

// The base class takes its share of the ghost first, then the preview result in the same ghost
// goes through setPreviewData(), which can also be called on its own with a later result.
void TextWithPreviewMessageEntry::setGhostData(const GhostDataType& ghost)
{
    TextMessageEntry::setGhostData(ghost);
    setPreviewData(ghost.preview);
}

void TextWithPreviewMessageEntry::setPreviewData(const CoreApi::MessagePreviewInfoResult& preview)
{
    if (preview.code != CoreApi::APIResult::Ok) {
        preview_ = {};
        return;
    }
    preview_ = preview.value;
    // Matches both "http:" and "https:" addresses. Anything else is just logged: the preview is
    // kept and shown all the same.
    if (!preview_.normalizedUrl.startsWith(QLatin1String("http")))
        qCWarning(lcMessageEntry) << "Invalid normalized URL for" << preview_.url;
    // The URL is made from the message id and not from the page's address. Without scaled image
    // bytes it stays empty, since thumbnailData() would have nothing to give for it.
    thumbnailUrl_ = preview_.scaledImage.isEmpty() ? QUrl() : makeMessageThumbnailUrl(id(), true);
}

// The page's title stands for the message in both the rich and the plain form, so the flags are
// not looked at.
QString TextWithPreviewMessageEntry::displayDescription(int) const
{
    return preview_.title;
}

QVariantMap TextWithPreviewMessageEntry::content() const
{
    QVariantMap map = TextMessageEntry::content();
    map.insert(QStringLiteral("url"), preview_.url);
    map.insert(QStringLiteral("title"), preview_.title);
    map.insert(QStringLiteral("imageWidth"), int(preview_.imageWidth));
    map.insert(QStringLiteral("imageHeight"), int(preview_.imageHeight));
    map.insert(QStringLiteral("imageUrl"), preview_.imageUrl);
    map.insert(QStringLiteral("descriptionText"), preview_.description);
    map.insert(QStringLiteral("thumbnailUrl"), thumbnailUrl_);
    return map;
}

// The bytes whose presence decides in setPreviewData() whether a thumbnail URL is made.
QByteArray TextWithPreviewMessageEntry::thumbnailData() const
{
    return preview_.scaledImage;
}

MiniBubbleMessageEntry::MiniBubbleMessageEntry(qint64 id)
    : TextMessageEntry(id, MiniBubble)
{
}

MiniBubbleMessageEntry::~MiniBubbleMessageEntry() = default;

// The message text is itself the link, so the original text doubles as the short URL. The avatar,
// internal URL and name stay empty until the setters have been called.
QVariantMap MiniBubbleMessageEntry::content() const
{
    QVariantMap map = TextMessageEntry::content();
    map.insert(QStringLiteral("avatarUrl"), avatarUrl_);
    map.insert(QStringLiteral("shortUrl"), textOriginal());
    map.insert(QStringLiteral("internalUrl"), internalUrl_);
    map.insert(QStringLiteral("chatDisplayName"), chatDisplayName_);
    map.insert(QStringLiteral("chatDescription"), QString());
    return map;
}

QByteArray MiniBubbleMessageEntry::thumbnailData() const
{
    return avatarData_;
}

// Overrides the base rule, which would let an outgoing link be edited.
bool MiniBubbleMessageEntry::isEditable() const
{
    return false;
}

DeletedMessageEntry::DeletedMessageEntry(qint64 id)
    : TextMessageEntry(id, Deleted)
{
}

DeletedMessageEntry::~DeletedMessageEntry() = default;

// A fixed text for every flag, which text() and content() reuse, so the former text does not show
// through any of them.
QString DeletedMessageEntry::displayDescription(int) const
{
    return QCoreApplication::translate("MessageEntry", "This message was deleted");
}

QString DeletedMessageEntry::text() const
{
    return displayDescription(0);
}

// Goes past TextMessageEntry on purpose: its version returns renderedText() for a rendered
// message, which could bring the deleted text back in a quote.
QString DeletedMessageEntry::quotedText() const
{
    return MessageEntry::quotedText();
}

// Built anew instead of extending the base map, which would carry the rendered text, its entities
// and the original. All three text keys hold the same notice.
QVariantMap DeletedMessageEntry::content() const
{
    const QString description = displayDescription(0);
    return {{kEntryTextKey, description}, {kEntryTextPreviewKey, description}, {kEntryTextOriginalKey, description}};
}

bool DeletedMessageEntry::isEditable() const
{
    return false;
}

CaptchaMessageEntry::CaptchaMessageEntry(qint64 id)
    : MessageEntry(id, Captcha)
{
}

CaptchaMessageEntry::~CaptchaMessageEntry() = default;

QString CaptchaMessageEntry::displayDescription(int) const
{
    return QCoreApplication::translate("MessageEntry", "Captcha");
}

QString CaptchaMessageEntry::text() const
{
    return displayDescription(0);
}

QVariantMap CaptchaMessageEntry::content() const
{
    // Asked for before the URL is read, so a reference that is there by then is used in this very
    // map. The cast is needed because content() is const while loading changes the entry.
    const_cast<CaptchaMessageEntry*>(this)->load();
    const QUrl image(imageUrl_, QUrl::TolerantMode);
    // Decides all the texts at once: with an empty reference both keys say that the type is
    // unsupported, and after setImageUrl() stored one the next call gives the message's own texts.
    const bool shown = !image.isEmpty();
    return {
        {QStringLiteral("imageUrl"), image},
        {kEntryTextKey, shown ? renderedText() : unsupportedText()},
        {kEntryTextPreviewKey, shown ? textPreview() : unsupportedText()},
    };
}

bool CaptchaMessageEntry::setImageUrl(const CoreApi::StringResult& imageUrl)
{
    const QString value = imageUrl.code == CoreApi::APIResult::Ok ? imageUrl.value : QString();
    // A failure while no reference is held compares empty with empty and returns false, so
    // repeated failures do not count as changes. A failure after a good reference returns true.
    if (value == imageUrl_)
        return false;
    imageUrl_ = value;
    return true;
}

ContactMessageEntry::ContactMessageEntry(qint64 id)
    : MessageEntry(id, Contact)
{
}

ContactMessageEntry::~ContactMessageEntry() = default;

QString ContactMessageEntry::displayDescription(int) const
{
    return QCoreApplication::translate("MessageEntry", "Contact");
}

QString ContactMessageEntry::text() const
{
    return displayDescription(0);
}

// Carries just the contact's id, wrapped in Int64. Unlike the other maps here it has no text keys.
QVariantMap ContactMessageEntry::content() const
{
    return {{QStringLiteral("sharedContactId"), QVariant::fromValue(Int64(sharedContactId()))}};
}

// The general text is set at once, so the entry has something to show before its call data arrives
// or when there is none.
CallMessageEntry::CallMessageEntry(qint64 id)
    : MessageEntry(id, Call)
    , callText_(QCoreApplication::translate("MessageEntry", "Call details", "Call service default message"))
{
}

CallMessageEntry::~CallMessageEntry() = default;

void CallMessageEntry::setCallData(const GhostDataType& ghost)
{
    MessageEntry::setGhostData(ghost);
    // Without a call part the text, state and duration keep what they had, which on a new entry
    // are the defaults, and hasCallRecord() is left as it was.
    if (!ghost.callPart) {
        qCWarning(lcMessageEntry) << "CallMessageEntry::setCallData(): invalid optional for message" << id();
    } else {
        const CallPart& call = *ghost.callPart;
        hasCallRecord_ = true;
        isIncoming_ = call.incoming;
        callText_ = call.incoming
                        ? QCoreApplication::translate("MessageEntry", "Incoming call", "Call service message")
                        : QCoreApplication::translate("MessageEntry", "Outgoing call", "Call service message");
        duration_ = call.durationMs;
        stateText_ = callResultText(call.callResult);
        // The core's result numbers and the values of State differ, so a cast would be wrong:
        // result 2 is Busy, whose value is 6, and result 5 is Missed, whose value is 4. Results 0
        // and 1 have a text but map to Unknown.
        switch (call.callResult) {
        case 2: state_ = State::Busy; break;
        case 3: state_ = State::Canceled; break;
        case 4: state_ = State::Declined; break;
        case 5: state_ = State::Missed; break;
        case 6: state_ = State::Error; break;
        default: state_ = State::Unknown; break;
        }
    }
    // Set last, so the fields are in place when the entry counts as loaded. It is also set when
    // the call part was missing, so that case ends the loading too.
    setLoadState(ILoadable::Loaded);
}

// The table is built on the first call and kept. A number outside 0 to 6 gives an empty string,
// the default of QHash::value().
QString CallMessageEntry::callResultText(int coreResult)
{
    static const QHash<int, QString> texts{
        {0, QCoreApplication::translate("MessageEntry", "Incoming", "Call service message result")},
        {1, QCoreApplication::translate("MessageEntry", "Outgoing", "Call service message result")},
        {2, QCoreApplication::translate("MessageEntry", "Busy", "Call service message result")},
        {3, QCoreApplication::translate("MessageEntry", "Canceled", "Call service message result")},
        {4, QCoreApplication::translate("MessageEntry", "Declined", "Call service message result")},
        {5, QCoreApplication::translate("MessageEntry", "Missed", "Call service message result")},
        {6, QCoreApplication::translate("MessageEntry", "Error", "Call service message result")},
    };
    return texts.value(coreResult);
}

// Unlike text() and content() this does not start loading, so describing the entry shows whatever
// text it has by now.
QString CallMessageEntry::displayDescription(int) const
{
    return callText_;
}

QString CallMessageEntry::text() const
{
    const_cast<CallMessageEntry*>(this)->load();
    return callText_;
}

QVariantMap CallMessageEntry::content() const
{
    // Loading is asked for first, and the map is then filled from the fields as they stand: until
    // call data came, the general text, a duration of 0 and State::Unknown.
    const_cast<CallMessageEntry*>(this)->load();
    return {
        {kEntryTextKey, callText_},
        {kEntryTextPreviewKey, callText_},
        {QStringLiteral("duration"), qlonglong(duration_)},
        {QStringLiteral("stateText"), stateText_},
        {QStringLiteral("state"), int(state_)},
        {QStringLiteral("isIncoming"), isIncoming_},
    };
}
