/*
 * Edits the QTextDocument behind a Qt Quick text item, keeping links, mentions, bold and italic as
 * character formats. Key presses pass through processEditorKeyEvent to insertUserInput or
 * deleteSelection, and both let destroyMentions turn damaged mentions into plain text before the
 * edit. setTextWithEntities writes message entities into formats, and getTextEntitiesData reads
 * them back fragment by fragment. linksEnabled_ decides whether a link's URL is stored as the
 * anchor's href or in LinkUrlProperty; formatLinkUrl reads either. The document is found by
 * setTarget, and clampPosition and makeCursor need it, so their callers check document_ first.
 */
#include "textdocumentextension.h"

#include "appinfo.h"
#include "applinkurls.h"
#include "entries/textinputkey.h"
#include "messenger/text/textentity.h"

#include <QKeySequence>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>

#include <algorithm>
#include <utility>

using CoreApi::TextEntity;

namespace {

// Typed text, names and URLs never reach these lines: positions and lengths
// only.
Q_LOGGING_CATEGORY(lcTextDocumentExtension, "app.textdocumentextension")

// Clearing these turns a link or a mention back into plain text.
const int kLinkProperties[] = {
    TextDocumentExtension::MentionTextProperty,
    TextDocumentExtension::MentionProperty,
    QTextFormat::IsAnchor,
    QTextFormat::AnchorHref,
    QTextFormat::ForegroundBrush,
    QTextFormat::TextUnderlineStyle,
    TextDocumentExtension::LinkUrlProperty,
};

// What an old link in the range of a new one loses.
const int kDissolvedLinkProperties[] = {
    QTextFormat::IsAnchor,
    QTextFormat::AnchorHref,
    QTextFormat::ForegroundBrush,
    QTextFormat::TextUnderlineStyle,
    TextDocumentExtension::LinkUrlProperty,
};

// Bold is recognised by this exact value, so toggling, loading and reading entities must share it;
// a fragment of another weight does not count as bold.
constexpr int kEditorBoldWeight = 75;
constexpr int kEditorNormalWeight = 50;
// Keypad and group-switch bits do not change what a key means here.
constexpr int kEditorKeyMask = int(0x9fffffff);

const char* const kHighlightTypeName = "Highlight";

// Two typed characters and what they become.
const QVector<std::pair<QString, QString>>& typedReplacements()
{
    // The first match wins, but no pair equals another, so their order does not matter.
    static const QVector<std::pair<QString, QString>> table = {
        {QStringLiteral("--"), QString(QChar(0x2014))},
        {QStringLiteral("<<"), QString(QChar(0x00AB))},
        {QStringLiteral(">>"), QString(QChar(0x00BB))},
    };
    return table;
}

void clearLinkProperties(QTextCharFormat& format)
{
    for (int property : kLinkProperties)
        format.clearProperty(property);
}

bool isMentionFormat(const QTextCharFormat& format)
{
    // A format without the property gives false, so ordinary text and links need no marker.
    return format.boolProperty(TextDocumentExtension::MentionProperty);
}

int textFragmentEnd(const QTextFragment& fragment)
{
    return fragment.position() + fragment.length();
}

// The first fragment of the block that holds position, or an invalid one.
QTextFragment textFragmentHolding(const QTextBlock& block, int position)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // Both ends count, so at a border the earlier fragment wins: with fragments 0-5 and 5-8,
        // position 5 gives the first.
        if (fragment.position() <= position && textFragmentEnd(fragment) >= position)
            return fragment;
    }
    return QTextFragment();
}

// Leaves the anchor on from and the position on to; the first call drops any earlier selection.
void selectTextRange(QTextCursor& cursor, int from, int to)
{
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
}

bool editorKeyMatches(int combined, QKeySequence::StandardKey standardKey)
{
    // The bindings are those of the platform, so one standard key can stand for different
    // combinations on different systems.
    return QKeySequence::keyBindings(standardKey).contains(QKeySequence(combined));
}

// Mentions are links too: in the composer they are never offered as links.
QTextFragment linkFragmentAt(const QTextDocument* document, int position)
{
    // The end of a fragment counts as inside, so a cursor directly behind a link still finds it.
    const QTextFragment fragment = textFragmentHolding(document->findBlock(position), position);
    if (!fragment.isValid())
        return QTextFragment();
    const QTextCharFormat format = fragment.charFormat();
    if (!format.isAnchor() || isMentionFormat(format))
        return QTextFragment();
    return fragment;
}

// Only a text URL carries its own address; for the other kinds the selected text is the address,
// with a scheme put before it for mail and phone.
QString entityLinkUrl(const TextEntity& entity, const QString& selectedText)
{
    switch (entity.type()) {
    case TextEntity::InlineUrl:
        return selectedText;
    case TextEntity::TextUrl:
        return entity.url();
    case TextEntity::Email:
        return QStringLiteral("mailto:") + selectedText;
    case TextEntity::PhoneNumber: {
        // Spaces, hyphens and parentheses go, the plus stays: "+1 (20) 30-40" gives
        // "tel:+1203040".
        static const QRegularExpression phoneDecoration(QStringLiteral("[- \\(\\)]"));
        return QStringLiteral("tel:") + QString(selectedText).remove(phoneDecoration);
    }
    default:
        return QString();
    }
}

// Appends the entities of every fragment under frame, in document order.
void collectTextEntities(const QTextFrame* frame, QList<TextEntity>& entities)
{
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        // The iterator stands on either a child frame or a block; a frame is descended into at
        // once, which keeps document order.
        if (const QTextFrame* child = it.currentFrame()) {
            collectTextEntities(child, entities);
            continue;
        }
        const QTextBlock block = it.currentBlock();
        for (auto f = block.begin(); !f.atEnd(); ++f) {
            const QTextFragment fragment = f.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const int begin = fragment.position();
            const int end = textFragmentEnd(fragment);
            // The three checks are independent: a bold italic link yields three entities with the
            // same range.
            if (format.isAnchor()) {
                const QString url = TextDocumentExtension::formatLinkUrl(format);
                qint64 contactId = 0;
                // A link whose text is its URL needs no stored address. A mention is told by its
                // contact URL, not by MentionProperty. A mail link has "mailto:" before its text,
                // so it does not count as inline.
                if (url.isEmpty() || url == fragment.text())
                    entities.append(TextEntity(TextEntity::InlineUrl, begin, end));
                else if (AppLinkUrls::parseAppUrl(QUrl(url), &contactId) == AppLinkUrls::ContactDetails)
                    entities.append(TextEntity::mention(begin, end, contactId));
                else
                    entities.append(TextEntity::textUrl(begin, end, url));
            }
            if (format.fontItalic())
                entities.append(TextEntity(TextEntity::Italic, begin, end));
            if (format.hasProperty(QTextFormat::FontWeight) && format.intProperty(QTextFormat::FontWeight) == kEditorBoldWeight)
                entities.append(TextEntity(TextEntity::Bold, begin, end));
        }
    }
}

}  // namespace

TextDocumentExtension::TextDocumentExtension(QObject* parent)
    : QObject(parent)
{
}

TextDocumentExtension::~TextDocumentExtension() = default;

QQuickItem* TextDocumentExtension::target() const
{
    return target_;
}

void TextDocumentExtension::setTarget(QQuickItem* target)
{
    // The static makes the registration run once, however many targets are set.
    static const int registered = qRegisterMetaType<QQuickTextDocument*>("QQuickTextDocument *");
    Q_UNUSED(registered)

    target_ = target;
    emit targetChanged();
    document_ = nullptr;
    if (!target)
        return;
    // Read by property name, so the item's class does not matter as long as it offers a
    // textDocument.
    const QVariant value = target->property("textDocument");
    auto* quickDocument = value.value<QQuickTextDocument*>();
    // The variant may hold the pointer as a plain QObject, from which the first conversion gets
    // nothing.
    if (!quickDocument)
        quickDocument = qobject_cast<QQuickTextDocument*>(value.value<QObject*>());
    if (!quickDocument)
        return;
    document_ = quickDocument->textDocument();
    // A width set before there was a document takes effect here; setTextWidth handles the opposite
    // order.
    if (document_)
        document_->setTextWidth(textWidth_);
}

// Text already highlighted keeps its colour: the value is read only while setTextWithEntities
// runs.
void TextDocumentExtension::setHighlightColor(const QColor& color)
{
    if (highlightColor_ == color)
        return;
    highlightColor_ = color;
    emit highlightColorChanged();
}

// Links already in the document keep their colour; linkFormat reads the new one for the next link.
void TextDocumentExtension::setLinkColor(const QColor& color)
{
    if (linkColor_ == color)
        return;
    linkColor_ = color;
    emit linkColorChanged();
}

// Affects links written from now on. Those already in the document keep their URL in the property
// used before, where formatLinkUrl still finds it.
void TextDocumentExtension::setLinksEnabled(bool enabled)
{
    if (linksEnabled_ == enabled)
        return;
    linksEnabled_ = enabled;
    emit linksEnabledChanged();
}

void TextDocumentExtension::setTextWidth(double width)
{
    if (textWidth_ == width)
        return;
    textWidth_ = width;
    emit textWidthChanged();
    if (document_)
        document_->setTextWidth(textWidth_);
}

QTextDocument* TextDocumentExtension::document() const
{
    return document_;
}

bool TextDocumentExtension::isComponentComplete() const
{
    return true;
}

QString TextDocumentExtension::formatLinkUrl(const QTextCharFormat& format)
{
    // LinkUrlProperty wins over an href when a format has both.
    if (format.hasProperty(LinkUrlProperty))
        return format.stringProperty(LinkUrlProperty);
    return format.anchorHref();
}

bool TextDocumentExtension::isSafeLinkUrl(const QString& url)
{
    const QString scheme = QUrl(url).scheme().toLower();
    // An address without a scheme, such as "example.org", is refused, so callers that accept typed
    // addresses must complete them first.
    if (scheme.isEmpty())
        return false;
    static const QStringList safeSchemes = {
        QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("mailto"),
        QStringLiteral("tel"),   QStringLiteral("app"),
    };
    // The application's own scheme is compared in lower case, as the parsed one is.
    return safeSchemes.contains(scheme) || scheme == AppInfo::urlScheme().toLower();
}

bool TextDocumentExtension::isMentionSeparator(QChar c)
{
    // characterAt gives a null character outside the document, so the null in this list makes the
    // document's start count as a separator.
    static const QString separators = QStringLiteral(":;.,!?|><+()").prepend(QChar(0));
    return c.isSpace() || separators.contains(c);
}

void TextDocumentExtension::setFormatLinkUrl(QTextCharFormat& format, const QString& url) const
{
    // An unsafe link in a received text stays plain: no href, nothing to
    // click.
    const QVariant value = url.isEmpty() || (linksEnabled_ && !isSafeLinkUrl(url)) ? QVariant() : QVariant(url);
    // An invalid variant removes the property, so an empty or refused URL leaves no earlier one
    // behind.
    format.setProperty(linksEnabled_ ? int(QTextFormat::AnchorHref) : int(LinkUrlProperty), value);
}

// Carries the look and the anchor flag but no URL; callers add that with setFormatLinkUrl.
QTextCharFormat TextDocumentExtension::linkFormat() const
{
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::NoUnderline);
    format.setForeground(QBrush(linkColor_));
    format.setAnchor(true);
    return format;
}

int TextDocumentExtension::clampPosition(int position) const
{
    // characterCount includes the final paragraph separator: "abc" counts 4, so valid cursor
    // positions are 0 to 3. The inner max keeps the upper bound from falling below 0.
    return std::clamp(position, 0, std::max(0, document_->characterCount() - 1));
}

QTextCursor TextDocumentExtension::makeCursor(int cursorPosition, int anchorPosition) const
{
    QTextCursor cursor(document_);
    const int position = clampPosition(cursorPosition);
    const int anchor = clampPosition(anchorPosition);
    if (position == anchor) {
        cursor.setPosition(position);
    } else {
        // The anchor goes first and the position follows, so a selection made backwards keeps its
        // direction.
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
    }
    return cursor;
}

// Turns mentions touched by the coming edit into plain text. The cursor's selection is what will
// be replaced, and text is what will take its place, empty for a deletion. Must run before the
// edit, while the fragments still show the whole mention.
void TextDocumentExtension::destroyMentions(QTextCursor& cursor, const QString& text)
{
    const int from = std::min(cursor.position(), cursor.anchor());
    const int to = std::max(cursor.position(), cursor.anchor());
    qCDebug(lcTextDocumentExtension).nospace() << "destroyMentions(" << from << "-" << to << ", " << text.size() << ")";

    const int position = cursor.position();
    const int anchor = cursor.anchor();
    bool cleared = false;
    for (QTextBlock block = document_->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = fragment.position();
            const int end = textFragmentEnd(fragment);
            if (end < from)
                continue;
            if (start > to)
                break;
            // Whatever will touch the fragment from outside: a separator there
            // keeps the mention whole.
            if (end == from) {
                // For a mention at 0-4 and typing at 4, "x" would run into the name and dissolves
                // it, while a comma leaves it whole. In a deletion, the character after the
                // selection is the one that moves up to the mention.
                const QChar next = text.isEmpty() ? document_->characterAt(to) : text.front();
                if (isMentionSeparator(next))
                    continue;
            } else if (start == to) {
                // The mirror case, a mention right behind the edit: the last inserted character,
                // or the one before the selection, will stand in front of it.
                const QChar previous = text.isEmpty() ? document_->characterAt(from - 1) : text.back();
                if (isMentionSeparator(previous))
                    continue;
            }
            QTextCharFormat format = fragment.charFormat();
            if (!isMentionFormat(format))
                continue;
            // Works on a copy of the fragment's own format, because setCharFormat replaces the
            // whole format; bold and italic survive this way.
            clearLinkProperties(format);
            QTextCursor fragmentCursor(document_);
            selectTextRange(fragmentCursor, start, end);
            fragmentCursor.setCharFormat(format);
            cleared = true;
        }
    }
    if (cleared) {
        // The caller goes on to replace or remove this selection, so both ends are set again in
        // their original direction.
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
    }
}

// One edit block makes dissolving and removing a single undo step. When part of a mention is
// deleted, what is left of it is already plain text.
void TextDocumentExtension::deleteSelection(QTextCursor& cursor)
{
    cursor.beginEditBlock();
    destroyMentions(cursor, QString());
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

bool TextDocumentExtension::insertUserInput(const QString& text, int cursorPosition, int anchorPosition)
{
    if (!document_)
        return false;
    QTextCursor cursor = makeCursor(cursorPosition, anchorPosition);
    cursor.beginEditBlock();
    destroyMentions(cursor, text);
    // Read only after destroyMentions; before it, the new text could take over the format of a
    // mention that has just been dissolved.
    QTextCharFormat format = cursor.charFormat();
    // Text typed behind an embedded object must not be marked as an object itself.
    format.clearProperty(QTextFormat::ObjectType);
    // Otherwise a letter typed after a replaced dash would carry the mark too, and Backspace on it
    // would bring back "--".
    format.clearProperty(ReplacedTextProperty);
    const bool startsWithSpace = !text.isEmpty() && text.front().isSpace();
    // Typing after a mention, or a space after a link, never extends it; bold
    // and italic end at a space.
    if (format.hasProperty(MentionProperty) || startsWithSpace)
        clearLinkProperties(format);
    if (startsWithSpace) {
        format.clearProperty(QTextFormat::FontWeight);
        format.clearProperty(QTextFormat::FontItalic);
    }
    // Replaces the selection, if there is one, with the text.
    cursor.insertText(text, format);
    cursor.endEditBlock();

    // Only single typed characters trigger a replacement; a longer insertion that ends in "--"
    // stays as it is.
    if (text.size() == 1) {
        // Only the text up to the cursor in its own block is looked at: after "a-", typing "-"
        // gives "a--", which ends with a pair and becomes "a" and a long dash.
        const QString typed = cursor.block().text().left(cursor.positionInBlock());
        for (const auto& [pair, replacement] : typedReplacements()) {
            if (!typed.endsWith(pair))
                continue;
            // Outside the edit block: the first undo takes the replacement
            // back and leaves what was typed.
            cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, pair.size());
            QTextCharFormat replacedFormat = cursor.charFormat();
            // Remembers the typed pair on the new character, from where Backspace restores it.
            replacedFormat.setProperty(ReplacedTextProperty, pair);
            cursor.insertText(replacement, replacedFormat);
            break;
        }
    }
    return true;
}

// True means that the key was handled here. False leaves the document unchanged and the key to the
// caller, as happens without a document or for a key that is neither an edit nor text.
bool TextDocumentExtension::processEditorKeyEvent(int key, int modifiers, const QString& text, int cursorPosition,
                                                  int anchorPosition)
{
    if (!document_)
        return false;
    const int combined = (key | modifiers) & kEditorKeyMask;
    QTextCursor cursor = makeCursor(cursorPosition, anchorPosition);

    // A line break counts as typed whitespace, so links, bold and italic end at it.
    if (editorKeyMatches(combined, QKeySequence::InsertLineSeparator))
        return insertUserInput(QStringLiteral("\n"), cursorPosition, anchorPosition);
    // The bare key is accepted even where the platform's bindings do not list it.
    if (editorKeyMatches(combined, QKeySequence::Backspace) || combined == Qt::Key_Backspace) {
        if (!cursor.hasSelection()) {
            // At a block's start the format read is the next character's and
            // the previous character is the line break: nothing to restore.
            const QString replaced = cursor.positionInBlock() > 0
                                         ? cursor.charFormat().stringProperty(ReplacedTextProperty)
                                         : QString();
            // At the start of the document the cursor cannot move, so nothing is removed, yet the
            // key counts as handled.
            cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
            // Backspace right after a replaced dash puts "--" back instead of deleting. The empty
            // format drops the mark, so the next Backspace removes one hyphen, and inserting
            // directly, not through insertUserInput, keeps the pair from being replaced again.
            if (!replaced.isEmpty()) {
                cursor.insertText(replaced, QTextCharFormat());
                return true;
            }
        }
        deleteSelection(cursor);
        return true;
    }
    // Without a selection these delete up to where the cursor would move.
    static const std::pair<QKeySequence::StandardKey, QTextCursor::MoveOperation> deletions[] = {
        {QKeySequence::Delete, QTextCursor::NextCharacter},
        {QKeySequence::DeleteEndOfWord, QTextCursor::NextWord},
        {QKeySequence::DeleteStartOfWord, QTextCursor::PreviousWord},
    };
    for (const auto& [standardKey, move] : deletions) {
        if (!editorKeyMatches(combined, standardKey))
            continue;
        if (!cursor.hasSelection())
            cursor.movePosition(move, QTextCursor::KeepAnchor);
        // An existing selection is removed as it is, whichever of these keys was pressed.
        deleteSelection(cursor);
        return true;
    }
    if (editorKeyMatches(combined, QKeySequence::DeleteEndOfLine)) {
        const QTextBlock block = cursor.block();
        if (cursor.position() == block.position() + block.length() - 2)
            cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor);
        else
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        deleteSelection(cursor);
        return true;
    }
    // Comes last, so a key bound to one of the edits above is not inserted as text.
    if (isTextInputKey(text, modifiers))
        return insertUserInput(text, cursorPosition, anchorPosition);
    return false;
}

// Finds the mention being typed in front of position, with its @, or returns an empty string. In
// "Hi @An" with the cursor at 6, the @ is at 3 and the result is "@An".
QString TextDocumentExtension::getMentionTermAt(int position) const
{
    if (!document_)
        return QString();
    const QTextBlock block = document_->findBlock(position);
    if (!block.isValid())
        return QString();
    QTextFragment fragment;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        // The first fragment that reaches position holds the character before the cursor, which is
        // the one just typed.
        if (textFragmentEnd(it.fragment()) >= position) {
            fragment = it.fragment();
            break;
        }
    }
    // Finished mentions and links are anchors and are not offered for completion again.
    if (!fragment.isValid() || fragment.charFormat().isAnchor())
        return QString();

    const QString fragmentText = fragment.text();
    const int considered = std::min(fragment.length(), position - fragment.position());
    // With nothing before the cursor, the search below would get a start of -1, which means the
    // last character of the string.
    if (considered <= 0)
        return QString();
    const int at = fragmentText.lastIndexOf(QLatin1Char('@'), considered - 1);
    if (at < 0)
        return QString();
    const int atPosition = fragment.position() + at;
    // An @ starts a mention only at the document's start, after whitespace or after an opening
    // parenthesis; the one in "me@host" does not.
    if (atPosition != 0) {
        const QChar before = document_->characterAt(atPosition - 1);
        if (before != QLatin1Char('(') && !before.isSpace())
            return QString();
    }
    const QString candidate = fragmentText.mid(at, considered - at);
    // A lone @ is already a term, but the expression below asks for at least one letter.
    if (candidate.size() == 1)
        return candidate;
    static const QRegularExpression term(QStringLiteral("@[\\p{L}]{1,}[[:alnum:]\\p{L}]{0,}"));
    // The whole candidate must match: in "@An b" the match covers 3 of 5 characters, so the result
    // is empty. A digit directly after the @ fails as well.
    const QRegularExpressionMatch match = term.match(candidate);
    return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == candidate.size() ? candidate
                                                                                                     : QString();
}

void TextDocumentExtension::completeMention(int position, Int64 contactId, const QString& displayName)
{
    qCDebug(lcTextDocumentExtension).nospace()
        << "completeMention(" << position << ", " << displayName.size() << ")";
    if (!document_)
        return;
    const QTextBlock block = document_->findBlock(position);
    // The offset of the character before position within its block. For "Hi @An" at 6 it is 5; the
    // search goes back to the @ at 3, and positions 3 to 6 are replaced.
    const int offset = position - block.position() - 1;
    // A negative start would search from the end of the block.
    const int at = block.isValid() && offset >= 0 ? block.text().lastIndexOf(QLatin1Char('@'), offset) : -1;
    if (at < 0) {
        qWarning() << "Unable to find the @ char";
        return;
    }
    const QString text = QLatin1Char('@') + displayName;
    QTextCharFormat format;
    format.setProperty(MentionProperty, true);
    format.setProperty(MentionTextProperty, text);
    // The added space is unformatted, so typing goes on outside the mention.
    replaceWithLinkInternal(block.position() + at, position, text, AppLinkUrls::makeContactUrl(contactId), format,
                            true);
}

void TextDocumentExtension::replaceWithLinkInternal(int from, int to, const QString& text, const QString& url,
                                                    const QTextCharFormat& format, bool addSpace)
{
    qCDebug(lcTextDocumentExtension).nospace() << "replaceWithLinkInternal(" << from << ", " << to << ", "
                                               << text.size() << ", " << url.size() << ", "
                                               << (addSpace ? "space" : "nospace") << ")";
    if (!document_)
        return;
    // Positions come from the caller and may be stale or reversed; after these steps from and to
    // lie in the document and in order.
    from = clampPosition(from);
    to = clampPosition(to);
    if (from > to)
        std::swap(from, to);
    QUrl linkUrl = QUrl::fromUserInput(url);
    if (linkUrl.scheme().isEmpty())
        linkUrl.setScheme(QStringLiteral("http"));

    QTextCursor cursor(document_);
    cursor.beginEditBlock();
    // Old links in the range are dissolved. A link that only touches the range
    // is a neighbour and keeps its URL; an insertion point inside a link
    // dissolves that link.
    for (QTextBlock block = document_->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = fragment.position();
            const int end = textFragmentEnd(fragment);
            // For the range 5-8, a link at 2-5 only touches it and stays, while one at 7-10 is
            // dissolved over its whole length. For an insertion at 5, a link at 2-8 is dissolved.
            const bool overlaps = from == to ? (start < from && end > from) : (start < to && end > from);
            if (!overlaps)
                continue;
            QTextCharFormat oldFormat = fragment.charFormat();
            if (!oldFormat.isAnchor())
                continue;
            for (int property : kDissolvedLinkProperties)
                oldFormat.clearProperty(property);
            // A cursor of its own for each old link, so the one that holds the edit block is not
            // moved.
            QTextCursor fragmentCursor(document_);
            selectTextRange(fragmentCursor, start, end);
            fragmentCursor.setCharFormat(oldFormat);
        }
    }
    selectTextRange(cursor, from, to);
    QTextCharFormat newFormat = format;
    // The link's look overrides the given format where both set a property; mention properties are
    // not part of it and survive.
    newFormat.merge(linkFormat());
    setFormatLinkUrl(newFormat, linkUrl.toString());
    cursor.insertText(text, newFormat);
    // The empty format ends the link here, so what is typed next does not continue it.
    if (addSpace)
        cursor.insertText(QStringLiteral(" "), QTextCharFormat());
    cursor.endEditBlock();
}

void TextDocumentExtension::replaceWithLink(int from, int to, const QString& text, const QString& url)
{
    replaceWithLinkInternal(from, to, text, url, QTextCharFormat(), false);
}

void TextDocumentExtension::updateOrInsertLink(int position, const QString& text, const QString& url)
{
    qCDebug(lcTextDocumentExtension).nospace()
        << "updateOrInsertLink(" << position << ", " << text.size() << ", " << url.size() << ")";
    if (!document_)
        return;
    position = clampPosition(position);
    const QTextBlock block = document_->findBlock(position);
    if (!block.isValid()) {
        replaceWithLinkInternal(position, position, text, url, QTextCharFormat(), false);
        return;
    }
    const QTextFragment fragment = textFragmentHolding(block, position);
    // Either URL property counts, and the fragment's ends belong to it, so a cursor right behind a
    // link updates that link instead of inserting another.
    if (fragment.isValid() && !formatLinkUrl(fragment.charFormat()).isEmpty()) {
        // The fragment becomes an ordinary link, a mention too; its URL is
        // taken as given.
        QTextCursor cursor(document_);
        selectTextRange(cursor, fragment.position(), textFragmentEnd(fragment));
        // Starts from a fresh link format, so the mention properties, bold and italic of the old
        // fragment are dropped.
        QTextCharFormat format = linkFormat();
        setFormatLinkUrl(format, url);
        cursor.insertText(text, format);
        return;
    }
    replaceWithLinkInternal(position, position, text, url, QTextCharFormat(), true);
}

void TextDocumentExtension::toggleBold(int cursorPosition, int anchorPosition)
{
    toggleFont(FontToggle::Bold, cursorPosition, anchorPosition);
}

void TextDocumentExtension::toggleItalic(int cursorPosition, int anchorPosition)
{
    toggleFont(FontToggle::Italic, cursorPosition, anchorPosition);
}

void TextDocumentExtension::toggleFont(FontToggle which, int cursorPosition, int anchorPosition)
{
    if (!document_)
        return;
    // The two positions may come in either order; from here on from is the lower one.
    int from = clampPosition(std::min(cursorPosition, anchorPosition));
    int to = clampPosition(std::max(cursorPosition, anchorPosition));
    const QTextBlock block = document_->findBlock(from);
    if (!block.isValid())
        return;
    // Only a first block that already has the style throughout loses it.
    bool apply = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // A fragment that merely ends at from or starts at to has no character in the range and
        // has no say in the decision.
        if (textFragmentEnd(fragment) <= from)
            continue;
        if (fragment.position() >= to)
            break;
        const QTextCharFormat format = fragment.charFormat();
        // A mention met here widens the range to its full length. Styling part of it would split
        // it into two fragments, and collectTextEntities would report each as a mention of its
        // own.
        if (isMentionFormat(format)) {
            from = std::min(from, fragment.position());
            to = std::max(to, textFragmentEnd(fragment));
        }
        // A fragment without a weight counts as normal, since plain text usually does not carry
        // the property.
        const bool styled = which == FontToggle::Bold
                                ? (format.hasProperty(QTextFormat::FontWeight)
                                       ? format.intProperty(QTextFormat::FontWeight)
                                       : kEditorNormalWeight) == kEditorBoldWeight
                                : format.fontItalic();
        if (!styled) {
            apply = true;
            break;
        }
    }
    QTextCharFormat change;
    if (which == FontToggle::Bold)
        change.setFontWeight(apply ? kEditorBoldWeight : kEditorNormalWeight);
    else
        change.setFontItalic(apply);
    QTextCursor cursor(document_);
    cursor.beginEditBlock();
    selectTextRange(cursor, from, to);
    // Merging changes only the weight or the slant; links, mentions and colours in the range stay.
    cursor.mergeCharFormat(change);
    cursor.endEditBlock();
}

void TextDocumentExtension::clearUndoRedoStacks()
{
    if (document_)
        document_->clearUndoRedoStacks();
}

QString TextDocumentExtension::getLinkTextAt(int position) const
{
    if (!document_)
        return QString();
    const QTextFragment fragment = linkFragmentAt(document_, position);
    return fragment.isValid() ? fragment.text() : QString();
}

QString TextDocumentExtension::getLinkUrlAt(int position) const
{
    if (!document_)
        return QString();
    const QTextFragment fragment = linkFragmentAt(document_, position);
    if (!fragment.isValid())
        return QString();
    const QString url = formatLinkUrl(fragment.charFormat());
    // An anchor without a stored URL is taken as an inline link, whose text is its address, as
    // collectTextEntities does.
    return url.isEmpty() ? fragment.text() : url;
}

// Gives a URL only when a single fragment covers the whole range, and looks only in the block that
// holds start. Unlike the overload for one position it does not skip mentions, so their contact
// URL is returned too.
QString TextDocumentExtension::getLinkUrlAt(int start, int end) const
{
    if (!document_)
        return QString();
    QString url;
    const QTextBlock block = document_->findBlock(start);
    if (block.isValid() && end - start <= block.length()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() <= start && textFragmentEnd(fragment) >= end) {
                url = formatLinkUrl(fragment.charFormat());
                break;
            }
        }
    }
    qCDebug(lcTextDocumentExtension).nospace()
        << "getLinkUrlAt(" << start << ", " << end << ") url: " << url.size();
    return url;
}

QByteArray TextDocumentExtension::getTextEntitiesData() const
{
    if (!document_)
        return QByteArray();
    QList<TextEntity> entities;
    // Positions are counted over the whole document, the same way setTextWithEntities applies
    // them.
    collectTextEntities(document_->rootFrame(), entities);
    return TextEntity::listToJson(entities, QJsonDocument::Compact);
}

bool TextDocumentExtension::setTextWithEntities(const QString& text, const QByteArray& messageEntitiesData)
{
    if (!document_) {
        // Kept for applyPendingText; a later call without a document replaces the earlier text.
        pendingText_ = text;
        pendingEntities_ = messageEntitiesData;
        return false;
    }
    // Loading a text is not an edit of the user: switching undo off drops the old history, and
    // nothing below is recorded.
    document_->setUndoRedoEnabled(false);
    document_->setPlainText(text);
    // One position per character, but a "\r\n" becomes one line break.
    const int textLength = document_->characterCount() - 1;
    const QList<TextEntity> entities = TextEntity::listFromJson(messageEntitiesData);

    QTextCursor cursor(document_);
    cursor.beginEditBlock();
    for (const TextEntity& entity : entities) {
        // Entities come from other people: nothing outside the text, nothing
        // for an empty or reversed range.
        if (entity.begin() < 0 || entity.end() > textLength || entity.begin() >= entity.end())
            continue;
        selectTextRange(cursor, entity.begin(), entity.end());
        switch (entity.type()) {
        case TextEntity::Unknown:
            // Highlights have no type of their own here; they arrive as Unknown and are told by
            // their type name.
            if (entity.typeName() == kHighlightTypeName) {
                QTextCharFormat highlight;
                highlight.setForeground(QBrush(highlightColor_));
                cursor.mergeCharFormat(highlight);
            }
            break;
        case TextEntity::InlineUrl:
        case TextEntity::TextUrl:
        case TextEntity::Email:
        case TextEntity::PhoneNumber: {
            // The entity's range is selected at this point, so the selected text is the visible
            // address.
            const QString url = entityLinkUrl(entity, cursor.selectedText());
            // A received link to anything but the safe schemes stays text.
            if (linksEnabled_ && !isSafeLinkUrl(url))
                break;
            QTextCharFormat format = linkFormat();
            setFormatLinkUrl(format, url);
            // Replaces the whole format, while bold and italic merge into it. A bold entity for
            // the same range must therefore come after the link, the order in which
            // collectTextEntities writes them.
            cursor.setCharFormat(format);
            break;
        }
        case TextEntity::Mention: {
            QTextCharFormat format = linkFormat();
            format.setProperty(MentionProperty, true);
            format.setProperty(MentionTextProperty, cursor.selectedText());
            // The contact URL is what lets collectTextEntities recognise the mention when the text
            // is read back.
            setFormatLinkUrl(format, AppLinkUrls::makeContactUrl(entity.mentionContactId()));
            cursor.setCharFormat(format);
            break;
        }
        case TextEntity::Bold: {
            QTextCharFormat bold;
            bold.setFontWeight(kEditorBoldWeight);
            cursor.mergeCharFormat(bold);
            break;
        }
        case TextEntity::Italic: {
            QTextCharFormat italic;
            italic.setFontItalic(true);
            cursor.mergeCharFormat(italic);
            break;
        }
        default:
            break;
        }
    }
    cursor.endEditBlock();
    document_->setUndoRedoEnabled(true);
    // The item keeps a cursor position of its own, so it is moved to the end of the new text by
    // property.
    if (target_)
        target_->setProperty("cursorPosition", textLength);
    return true;
}

void TextDocumentExtension::applyPendingText()
{
    // An empty text counts as nothing pending.
    if (pendingText_.isEmpty())
        return;
    // Cleared only after success: without a document the call stores the same text again and a
    // later try can still apply it. The call takes both members by reference, so they must not be
    // cleared before it returns.
    if (setTextWithEntities(pendingText_, pendingEntities_)) {
        pendingText_.clear();
        pendingEntities_.clear();
    }
}
